// The `capture:FILE` serial backend. A capture is a text log of the line: one line
// per byte, "MICROSECONDS HH" (whole microseconds from machine start to the start bit, the byte
// in upper-case hex), and "# BAUD FRAME DTR RTS" whenever the line settings change. A capture
// that cannot be written is said once, at the first failure, and the run ends with the write
// error status; a render's capture then leaves an earlier file of its name as it was.
//
// The lines wait in a buffer of the capture's own, written with write(2) when it is full and at
// the close, so that the hard way out can write what it holds from a signal handler.
#include "host/line/capture_backend.h"
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A block of the file system at a time, as the C library's buffer was: a real-time capture
// reaches its file as it grows.
constexpr int buffer_bytes = 4096;

struct capture_file {
    int fd = -1;
    output_file out;
    std::string name; // "VARNOLO_COM1: capture:line.txt", for the message
    bool failed = false;
    char buffer[buffer_bytes];
    volatile sig_atomic_t held = 0;    // bytes of whole lines in the buffer
    volatile sig_atomic_t written = 0; // of those, the bytes a flush under way has written
};

// The captures open now, for the hard way out.
constexpr int open_limit = 2;
capture_file* volatile open_captures[open_limit] = {};

// Async-signal-safe: what each capture holds, written without waiting for a reader.
void write_captures_at_once() {
    for (capture_file* c : open_captures) {
        if (!c || c->failed) continue;
        fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            const sig_atomic_t from = c->written, to = c->held;
            if (to <= from) break;
            const ssize_t n = write(c->fd, c->buffer + from, static_cast<size_t>(to - from));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            c->written = from + static_cast<sig_atomic_t>(n);
        }
    }
}

void remember(capture_file* c) {
    static bool added = false;
    if (!added) {
        added = true;
        exit_path_add_emergency(write_captures_at_once);
    }
    for (capture_file* volatile& slot : open_captures) {
        if (slot) continue;
        slot = c;
        return;
    }
}

void forget(const capture_file* c) {
    for (capture_file* volatile& slot : open_captures)
        if (slot == c) slot = nullptr;
}

// A failed write is said once, and nothing more is written.
void check(capture_file& c, bool ok) {
    if (ok || c.failed) return;
    c.failed = true;
    host_sayf("%s: %s", c.name.c_str(), std::strerror(errno));
    exit_path_note_write_error();
}

// Writes what the buffer holds.
void flush(capture_file& c) {
    while (!c.failed && c.written < c.held) {
        const ssize_t n =
            write(c.fd, c.buffer + c.written, static_cast<size_t>(c.held - c.written));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return check(c, false);
        c.written = c.written + static_cast<sig_atomic_t>(n);
    }
    c.held = 0;
    c.written = 0;
}

void append(capture_file& c, const char* line, int size) {
    if (size <= 0 || size > buffer_bytes) return check(c, false);
    if (c.held + size > buffer_bytes) flush(c);
    if (c.failed) return;
    std::memcpy(c.buffer + c.held, line, static_cast<size_t>(size));
    // The line is whole in the buffer before the hard way out may count it.
    std::atomic_signal_fence(std::memory_order_release);
    c.held = c.held + size;
}

void capture_settings(void* self, const serial_line& line, machine_time) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    char text[64];
    const int size =
        std::snprintf(text, sizeof text, "# %" PRIu32 " %u%c%u %sDTR %sRTS\n", line.baud,
                      unsigned{line.data_bits}, line.parity, unsigned{line.stop_bits},
                      line.dtr ? "" : "-", line.rts ? "" : "-");
    append(c, text, size);
}

void capture_byte(void* self, uint8_t value, machine_time start) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    char text[32];
    const int size =
        std::snprintf(text, sizeof text, "%" PRIu64 " %02X\n", units_to_us(start), unsigned{value});
    append(c, text, size);
}

void capture_close(void* self, machine_time) {
    auto* c = static_cast<capture_file*>(self);
    // The last lines are written here; a file system may report a failure only at the close.
    flush(*c);
    forget(c);
    const bool closed = close(c->fd) == 0;
    check(*c, closed);
    std::string error;
    if (!output_file_finish(c->out, output_file_kept(c->failed), error)) {
        host_sayf("%s: %s", c->name.c_str(), error.c_str());
        exit_path_note_write_error();
    }
    delete c;
}

} // namespace

bool open_capture_backend(const std::string& path, bool replace_at_end, const port_label& label,
                          serial_backend& backend, std::string& error) {
    output_file out;
    if (!output_file_open(path, replace_at_end, out, error)) return false;
    auto* c = new capture_file;
    c->fd = out.fd;
    c->out = out;
    c->name = label.setting + ": capture:" + path;
    remember(c);
    backend = serial_backend{c, capture_settings, capture_byte, capture_close};
    return true;
}
