// The `capture:FILE` serial backend. A capture is a text log of the line: one line
// per byte, "MICROSECONDS HH" (whole microseconds from machine start to the start bit, the byte
// in upper-case hex), and "# BAUD FRAME DTR RTS" whenever the line settings change. A capture
// that cannot be written is said once, at the first failure, and the run ends with the write
// error status; a render's capture then leaves an earlier file of its name as it was.
//
// The lines are formatted by hand into a buffer of the capture's own (a virtual-time run hands
// over tens of thousands of bytes in a few milliseconds), written with write(2) when 64 KiB are
// held, once what is held spans a second both of the line and of the host's clock (so a
// real-time capture is never a second behind its line), and at the close; the hard way out
// can write what it holds from a signal handler.
#include "host/line/capture_backend.h"
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/process/whole_file.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int block_bytes = 64 * 1024; // written when this much is held
constexpr int longest_line = 40; // "# 4294967295 8N1 -DTR -RTS\n", "18446744073709551615 FF\n"
constexpr machine_time longest_hold_units = units_per_second; // or when it spans this much

struct capture_file {
    int fd = -1;
    output_file out;
    std::string name; // "VARNOLO_COM1: capture:line.txt", for the message
    bool failed = false;
    machine_time first_held_units = 0; // the first held line's moment on the line
    machine_time first_held_host = 0;  // ... and on the host's clock
    // The microseconds of a byte line but their last four digits, as last written: bytes come
    // a few hundred microseconds apart, so this changes only every few dozen lines.
    uint64_t stamp_high = 0;
    size_t stamp_high_length = 0;
    char stamp_high_text[24] = {};
    char buffer[block_bytes + longest_line];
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
        const sig_atomic_t from = c->written, to = c->held;
        if (to > from)
            c->written = from + static_cast<sig_atomic_t>(write_whole(
                                    c->fd, c->buffer + from, static_cast<size_t>(to - from)));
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

// Where the next line, of the line's moment t, goes: there is room for the longest one.
char* line_start(capture_file& c, machine_time t) {
    if (c.held == 0) {
        c.first_held_units = t;
        c.first_held_host = real_clock_now();
    }
    return c.buffer + c.held;
}

// The line from `start` to `end` is in: counted once whole, for the hard way out; the buffer is
// written when it is full, or when it spans a second of the line and, looked at only then, of
// the host's clock.
void line_end(capture_file& c, const char* start, const char* end, machine_time t) {
    std::atomic_signal_fence(std::memory_order_release);
    c.held = c.held + static_cast<sig_atomic_t>(end - start);
    if (c.held >= block_bytes) return flush(c);
    if (t < c.first_held_units + longest_hold_units) return;
    if (real_clock_now() >= c.first_held_host + longest_hold_units)
        flush(c);
    else
        c.first_held_units = t; // a virtual-time run: look again a second of the line later
}

constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324"
                               "25262728293031323334353637383940414243444546474849"
                               "50515253545556575859606162636465666768697071727374"
                               "75767778798081828384858687888990919293949596979899";

// The decimal digits of `value` at `out`; returns the end.
char* put_decimal(char* out, uint64_t value) {
    char digits[20];
    char* first = digits + sizeof digits;
    while (value >= 100) {
        const auto pair = static_cast<size_t>(value % 100) * 2;
        value /= 100;
        first -= 2;
        first[0] = digit_pairs[pair];
        first[1] = digit_pairs[pair + 1];
    }
    if (value >= 10) {
        first -= 2;
        first[0] = digit_pairs[value * 2];
        first[1] = digit_pairs[value * 2 + 1];
    } else {
        *--first = static_cast<char>('0' + value);
    }
    const auto length = static_cast<size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, length);
    return out + length;
}

char* put_text(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

void capture_settings(void* self, const serial_line& line, machine_time t) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    char* const start = line_start(c, t);
    char* p = start;
    *p++ = '#';
    *p++ = ' ';
    p = put_decimal(p, line.baud);
    *p++ = ' ';
    p = put_decimal(p, line.data_bits);
    *p++ = line.parity;
    p = put_decimal(p, line.stop_bits);
    p = put_text(p, line.dtr ? " DTR" : " -DTR");
    p = put_text(p, line.rts ? " RTS\n" : " -RTS\n");
    line_end(c, start, p, t);
}

void capture_byte(void* self, uint8_t value, machine_time start_units) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    static constexpr char hex[] = "0123456789ABCDEF";
    char* const start = line_start(c, start_units);
    const uint64_t us = units_to_us(start_units);
    char* p = start;
    if (us < 10000) {
        p = put_decimal(p, us);
    } else {
        const uint64_t high = us / 10000, low = us % 10000;
        if (high != c.stamp_high) {
            c.stamp_high = high;
            c.stamp_high_length =
                static_cast<size_t>(put_decimal(c.stamp_high_text, high) - c.stamp_high_text);
        }
        std::memcpy(p, c.stamp_high_text, sizeof c.stamp_high_text); // one fixed copy
        p += c.stamp_high_length;
        const auto upper = static_cast<size_t>(low / 100) * 2,
                   lower = static_cast<size_t>(low % 100) * 2;
        *p++ = digit_pairs[upper];
        *p++ = digit_pairs[upper + 1];
        *p++ = digit_pairs[lower];
        *p++ = digit_pairs[lower + 1];
    }
    *p++ = ' ';
    *p++ = hex[value >> 4];
    *p++ = hex[value & 0x0F];
    *p++ = '\n';
    line_end(c, start, p, start_units);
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

bool open_capture_backend(const std::string& path, output_place place, const port_label& label,
                          serial_backend& backend, std::string& error) {
    output_file out;
    if (!output_file_open(path, place, out, error)) return false;
    auto* c = new capture_file;
    c->fd = out.fd;
    c->out = out;
    c->name = label.setting +
              (place == output_place::standard_output ? ": standard output" : ": capture:" + path);
    remember(c);
    backend = serial_backend{c, capture_settings, capture_byte, capture_close};
    return true;
}
