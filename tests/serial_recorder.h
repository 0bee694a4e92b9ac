// A serial backend for the tests: records every settings report and byte with its time.
#pragma once
#include "machine/core.h"
#include <cstdint>
#include <vector>

struct serial_recorder {
    struct sent_byte {
        uint8_t value;
        machine_time start;
    };
    std::vector<serial_line> lines;
    std::vector<sent_byte> sent;
    // Where each settings report fell: the number of bytes handed over before it.
    std::vector<size_t> lines_after_bytes;
    int closes = 0;

    serial_backend backend() {
        serial_backend b;
        b.self = this;
        b.settings = [](void* self, const serial_line& line, machine_time) {
            auto* r = static_cast<serial_recorder*>(self);
            r->lines.push_back(line);
            r->lines_after_bytes.push_back(r->sent.size());
        };
        b.byte = [](void* self, uint8_t value, machine_time start) {
            static_cast<serial_recorder*>(self)->sent.push_back({value, start});
        };
        b.close = [](void* self, machine_time) { ++static_cast<serial_recorder*>(self)->closes; };
        return b;
    }
    void clear() { *this = serial_recorder{}; }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (auto& s : sent) out.push_back(s.value);
        return out;
    }
};

// Power-on of a virtual-time machine whose COM1 and COM2 lead to these recorders, with the
// files DOS opens from `files`.
inline void start_recorded_machine(serial_recorder& com1, serial_recorder& com2,
                                   file_system files = {}) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.com[0] = com1.backend();
    wiring.com[1] = com2.backend();
    wiring.files = files;
    machine_start(wiring);
}
