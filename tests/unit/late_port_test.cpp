// Backends that open after power-on: one that waits to be asked opens nothing before then (and
// nothing at all when it is closed first) and then hears what it missed at its times; one that
// opens at first use hears the same calls as before; an open that fails is one line.
#include "host/line/late_port.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the backends of the fake kind were told, and whether they may open.
struct opened_log {
    int opens = 0;
    bool refuse = false;
    std::vector<std::string> calls;
};
opened_log log_of;

void record(const std::string& call) {
    log_of.calls.push_back(call);
}

bool open_recorded(const backend_open_request& request, serial_backend& backend,
                   std::string& error) {
    ++log_of.opens;
    if (log_of.refuse) {
        error = "cannot create " + request.rest + ": Permission denied";
        return false;
    }
    backend.self = nullptr;
    backend.settings = [](void*, const serial_line& line, machine_time t) {
        record("settings " + std::to_string(line.baud) + " at " + std::to_string(t));
    };
    backend.byte = [](void*, uint8_t value, machine_time t) {
        record("byte " + std::to_string(value) + " at " + std::to_string(t));
    };
    backend.close = [](void*, machine_time t) { record("close at " + std::to_string(t)); };
    return true;
}

const backend_kind recorded_kind{.prefix = "capture:", .needs_rest = true, .open = open_recorded};

backend_open_request request_for(const std::string& file) {
    backend_open_request request;
    request.rest = file;
    request.label = {"COM1", "VARNOLO_COM1"};
    return request;
}

const serial_line bios{2400, 8, 'N', 1, false, false};
const serial_line song{38400, 8, 'N', 1, true, true};

struct LatePort : testing::Test {
    void SetUp() override { log_of = opened_log{}; }
};

TEST_F(LatePort, OneThatWaitsToBeAskedOpensThenAndHearsWhatItMissed) {
    serial_backend port = late_port(recorded_kind, request_for("line.txt"), late_open::when_asked);
    port.settings(port.self, bios, 0);
    EXPECT_EQ(log_of.opens, 0);
    std::string error;
    ASSERT_TRUE(open_asked_ports(error)) << error;
    EXPECT_EQ(log_of.opens, 1);
    port.settings(port.self, song, 700);
    port.byte(port.self, 0x90, 800);
    port.close(port.self, 900);
    EXPECT_EQ(log_of.calls, (std::vector<std::string>{"settings 2400 at 0", "settings 38400 at 700",
                                                      "byte 144 at 800", "close at 900"}));
    // Asked again: nothing left to open.
    ASSERT_TRUE(open_asked_ports(error));
    EXPECT_EQ(log_of.opens, 1);
}

TEST_F(LatePort, OneClosedBeforeItWasAskedOpensNothing) {
    serial_backend port = late_port(recorded_kind, request_for("line.txt"), late_open::when_asked);
    port.settings(port.self, bios, 0);
    port.close(port.self, 5);
    std::string error;
    EXPECT_TRUE(open_asked_ports(error));
    EXPECT_EQ(log_of.opens, 0);
    EXPECT_TRUE(log_of.calls.empty());
}

TEST_F(LatePort, AnOpenThatFailsIsOneLineNamingTheSetting) {
    log_of.refuse = true;
    serial_backend port =
        late_port(recorded_kind, request_for("/ro/line.txt"), late_open::when_asked);
    port.settings(port.self, bios, 0);
    std::string error;
    EXPECT_FALSE(open_asked_ports(error));
    EXPECT_EQ(error, "VARNOLO_COM1: cannot create /ro/line.txt: Permission denied");
    // It plays to nothing from then on.
    port.byte(port.self, 0x90, 10);
    port.close(port.self, 20);
    EXPECT_TRUE(log_of.calls.empty());
}

TEST_F(LatePort, OneThatOpensAtFirstUseHearsTheCallsAsBefore) {
    // Opened by the rate set away from the power-on settings: the power-on ones it never hears.
    serial_backend first = late_port(recorded_kind, request_for("a"), late_open::first_use);
    first.settings(first.self, bios, 0);
    first.settings(first.self, bios, 100); // the same again: still unused
    std::string error;
    ASSERT_TRUE(open_asked_ports(error)); // not one that waits to be asked
    EXPECT_EQ(log_of.opens, 0);
    first.settings(first.self, song, 200);
    EXPECT_EQ(log_of.opens, 1);
    first.close(first.self, 300);
    EXPECT_EQ(log_of.calls, (std::vector<std::string>{"settings 38400 at 200", "close at 300"}));

    // Opened by a byte: the power-on settings first, from the byte's start.
    log_of = opened_log{};
    serial_backend second = late_port(recorded_kind, request_for("b"), late_open::first_use);
    second.settings(second.self, bios, 0);
    second.byte(second.self, 0xF8, 400);
    second.close(second.self, 500);
    EXPECT_EQ(log_of.calls, (std::vector<std::string>{"settings 2400 at 400", "byte 248 at 400",
                                                      "close at 500"}));
}

} // namespace
