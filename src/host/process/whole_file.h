// Reading and writing whole: the loops every reader and writer of the host needs, going on
// where a signal cut a call short.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// Writes `size` bytes to `fd`; returns how many it took, fewer when a write failed or took
// nothing (errno says why; EIO for nothing). Async-signal-safe.
size_t write_whole(int fd, const void* data, size_t size);

// Reads `fd` to its end into `into` (a std::string or a byte vector), at most `limit` bytes;
// false when a read fails (errno says why). A file longer than `limit` leaves `into` at
// `limit` bytes: read with one byte more to tell that it is longer.
template <typename bytes> bool read_whole(int fd, bytes& into, size_t limit) {
    into.clear();
    uint8_t block[16384];
    while (into.size() < limit) {
        const size_t want = limit - into.size() < sizeof block ? limit - into.size() : sizeof block;
        const ssize_t n = read(fd, block, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        into.insert(into.end(), block, block + n);
    }
    return true;
}
