// The `null` and `capture:FILE` serial backends. A capture is a text log of the line: one line
// per byte, "MICROSECONDS HH" (whole microseconds from machine start to the start bit, the byte
// in upper-case hex), and "# BAUD FRAME DTR RTS" whenever the line settings change.
#include "host/host.h"
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

void null_settings(void*, const serial_line&, machine_time) {}
void null_byte(void*, uint8_t, machine_time) {}
void null_close(void*, machine_time) {}

void capture_settings(void* self, const serial_line& line, machine_time) {
    std::fprintf(static_cast<std::FILE*>(self), "# %" PRIu32 " %u%c%u %sDTR %sRTS\n", line.baud,
                 unsigned{line.data_bits}, line.parity, unsigned{line.stop_bits},
                 line.dtr ? "" : "-", line.rts ? "" : "-");
}

void capture_byte(void* self, uint8_t value, machine_time start) {
    std::fprintf(static_cast<std::FILE*>(self), "%" PRIu64 " %02X\n", units_to_us(start),
                 unsigned{value});
}

void capture_close(void* self, machine_time) {
    std::fclose(static_cast<std::FILE*>(self)); // flushes every line written
}

} // namespace

bool open_null_backend(serial_backend& backend) {
    backend = serial_backend{nullptr, null_settings, null_byte, null_close};
    return true;
}

bool open_capture_backend(const std::string& path, const port_label&, serial_backend& backend,
                          std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    backend = serial_backend{file, capture_settings, capture_byte, capture_close};
    return true;
}
