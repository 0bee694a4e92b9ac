// The `capture:FILE` serial backend. A capture is a text log of the line: one line
// per byte, "MICROSECONDS HH" (whole microseconds from machine start to the start bit, the byte
// in upper-case hex), and "# BAUD FRAME DTR RTS" whenever the line settings change. A capture
// that cannot be written is said once, at the first failure, and the run ends with the write
// error status; a render's capture then leaves an earlier file of its name as it was.
#include "host/line/capture_backend.h"
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

struct capture_file {
    std::FILE* file = nullptr;
    output_file out;
    std::string name; // "VARNOLO_COM1: capture:line.txt", for the message
    bool failed = false;
};

// A failed write is said once, and nothing more is written.
void check(capture_file& c, bool ok) {
    if (ok || c.failed) return;
    c.failed = true;
    std::fprintf(stderr, "varnolo: %s: %s\n", c.name.c_str(), std::strerror(errno));
    exit_path_note_write_error();
}

void capture_settings(void* self, const serial_line& line, machine_time) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    check(c, std::fprintf(c.file, "# %" PRIu32 " %u%c%u %sDTR %sRTS\n", line.baud,
                          unsigned{line.data_bits}, line.parity, unsigned{line.stop_bits},
                          line.dtr ? "" : "-", line.rts ? "" : "-") >= 0);
}

void capture_byte(void* self, uint8_t value, machine_time start) {
    auto& c = *static_cast<capture_file*>(self);
    if (c.failed) return;
    check(c, std::fprintf(c.file, "%" PRIu64 " %02X\n", units_to_us(start), unsigned{value}) >= 0);
}

void capture_close(void* self, machine_time) {
    auto* c = static_cast<capture_file*>(self);
    // The last lines are written at the flush; a file system may report a failure only at the
    // close.
    if (!c->failed) check(*c, std::fflush(c->file) == 0);
    const bool closed = std::fclose(c->file) == 0;
    check(*c, closed);
    std::string error;
    if (!output_file_finish(c->out, output_file_kept(c->failed), error)) {
        std::fprintf(stderr, "varnolo: %s: %s\n", c->name.c_str(), error.c_str());
        exit_path_note_write_error();
    }
    delete c;
}

} // namespace

bool open_capture_backend(const std::string& path, bool replace_at_end, const port_label& label,
                          serial_backend& backend, std::string& error) {
    output_file out;
    if (!output_file_open(path, replace_at_end, out, error)) return false;
    std::FILE* file = fdopen(out.fd, "w");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        close(out.fd);
        output_file_finish(out, false, error);
        return false;
    }
    auto* c = new capture_file{file, out, label.setting + ": capture:" + path};
    backend = serial_backend{c, capture_settings, capture_byte, capture_close};
    return true;
}
