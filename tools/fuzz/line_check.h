// What the fuzz targets check on each serial line after a run has ended: a port the song
// opened was closed again, and the last bytes on it are the stop's reset messages, so nothing
// is left sounding. A failed check says what failed and traps: libFuzzer reports a crash.
#pragma once
#include "machine/machine.h"
#include <algorithm>
#include <cstdint>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <vector>

struct line_check {
    explicit line_check(const char* port_name) : port(port_name) {}

    const char* port;
    bool opened = false;       // the song's 38400 bit/s were set at some time
    uint32_t last_baud = 0;    // the settings in force at the end
    std::vector<uint8_t> sent; // every byte, in line order

    serial_backend backend() {
        serial_backend b;
        b.self = this;
        b.settings = [](void* self, const serial_line& line, machine_time) {
            auto* c = static_cast<line_check*>(self);
            c->last_baud = line.baud;
            if (line.baud == 38400) c->opened = true;
        };
        b.byte = [](void* self, uint8_t value, machine_time) {
            static_cast<line_check*>(self)->sent.push_back(value);
        };
        return b;
    }

    // The reset of all sixteen channels; running status may have dropped the first byte.
    bool ends_with_stop() const {
        std::vector<uint8_t> stop;
        for (uint8_t n = 0; n < 16; ++n)
            for (uint8_t b : {uint8_t(0xB0 + n), uint8_t(0x78), uint8_t(0x00), uint8_t(0x79),
                              uint8_t(0x00), uint8_t(0x7B), uint8_t(0x00)})
                stop.push_back(b);
        for (size_t skip : {size_t{0}, size_t{1}}) {
            const size_t n = stop.size() - skip;
            if (sent.size() >= n && std::equal(stop.begin() + static_cast<long>(skip), stop.end(),
                                               sent.end() - static_cast<long>(n)))
                return true;
        }
        return false;
    }

    // Said through the sanitizers' report stream, which libFuzzer keeps when it closes
    // stderr (-close_fd_mask=2).
    [[noreturn]] static void fail(const char* port, const char* what) {
        const std::string summary = std::string(port) + ": " + what;
        __sanitizer_report_error_summary(summary.c_str());
        __builtin_trap();
    }
    void expect_stopped() const {
        if (!opened) return;
        if (last_baud != 2400) fail(port, "the port was left open");
        if (!ends_with_stop()) fail(port, "the line does not end with the stop's reset");
    }
};
