// Writing whole.
#include "host/process/whole_file.h"

// Repeats write from the first byte not yet taken; an interrupted call is retried, and a zero
// return sets errno, which write leaves alone.
size_t write_whole(int fd, const void* data, size_t size) {
    const auto* from = static_cast<const uint8_t*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, from + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return written;
}
