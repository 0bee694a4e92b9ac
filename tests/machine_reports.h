// What the machine reports to the host, recorded by a test. The events that end a run throw
// `run_ended`, as the host's exit path would not return either.
#pragma once
#include "machine/machine.h"
#include <string>
#include <vector>

struct run_ended {
    machine_event event;
    int status;
};

struct machine_report_log {
    struct entry {
        machine_event event;
        int status;
        std::string detail;
    };
    std::vector<entry> entries;
    bool throw_on_end = true;

    machine_reporter reporter() {
        return {this, [](void* self, machine_event event, int status, const std::string& detail) {
                    auto* log = static_cast<machine_report_log*>(self);
                    log->entries.push_back({event, status, detail});
                    if (log->throw_on_end && event != machine_event::snapshot_failed)
                        throw run_ended{event, status};
                }};
    }
};
