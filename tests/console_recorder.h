// The program's standard input and output in an in-process test: what it writes to standard
// output is kept, and its reads of standard input come from `input`, at most `chunk` bytes a
// read, then the end of input (or a failed read, when `fail_at_end` says so; with
// `stop_at_end` the read that fails asks the machine to stop first, as a stop signal that ends
// a read does).
#pragma once
#include "machine/machine.h"
#include <algorithm>
#include <string>

struct console_recorder {
    std::string output;
    std::string input;
    size_t chunk = 4096;
    bool fail_at_end = false;
    int stop_at_end = 0; // the stop's status; 0 for none
    size_t read_at = 0;
    int reads = 0;

    console_io console() {
        console_io c;
        c.self = this;
        c.write = [](void* self, const uint8_t* from, int32_t count) {
            static_cast<console_recorder*>(self)->output.append(reinterpret_cast<const char*>(from),
                                                                static_cast<size_t>(count));
            return count;
        };
        c.read = [](void* self, uint8_t* into, int32_t count) -> int32_t {
            auto& r = *static_cast<console_recorder*>(self);
            ++r.reads;
            const size_t n =
                std::min({static_cast<size_t>(count), r.chunk, r.input.size() - r.read_at});
            if (n == 0 && r.fail_at_end) {
                if (r.stop_at_end) machine_request_stop(r.stop_at_end);
                return -1;
            }
            std::copy_n(r.input.data() + r.read_at, n, into);
            r.read_at += n;
            return static_cast<int32_t>(n);
        };
        return c;
    }
};
