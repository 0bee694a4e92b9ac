// The serial line on time: a byte is handed to its backend when its start comes, not at the
// next timer interrupt, and a late wake-up of the host shifts neither the line's schedule nor
// the timer's. Real time runs on a fake host clock whose sleeps can overshoot.
#include "host/line/capture_backend.h"
#include "host/line/null_backend.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t com1 = 0x3F8;
constexpr machine_time frame_38400 = 10 * 3 * units_per_uart_clock; // 8N1 at 115200 / 3
constexpr machine_time overshoot_units = 3 * units_per_second / 1000;

// The host clock of a "real-time" machine: it moves only when slept on, each sleep ending
// `overshoot` late; a live key can arrive at `key_at`, ending a sleep there.
machine_time fake_units = 0;
machine_time overshoot = 0;
machine_time key_at = ~machine_time{0};
bool key_ends_sleep = false;
machine_time fake_now() {
    return fake_units;
}
void fake_sleep_until(machine_time t) {
    if (key_ends_sleep && key_at > fake_units && key_at < t) {
        fake_units = key_at;
        return;
    }
    if (t > fake_units) fake_units = t + overshoot;
}
uint32_t fake_local_seconds() {
    return 0;
}

// A backend that records each byte's start and the host's clock when it was handed over, and
// passes it on to a capture when one is open.
struct handed_byte {
    uint8_t value;
    machine_time start;
    machine_time handed_at;
};
struct line_log {
    std::vector<handed_byte> bytes;
    serial_backend capture{};
};
line_log com1_log;

serial_backend logging_backend() {
    serial_backend b;
    b.self = &com1_log;
    b.settings = [](void* self, const serial_line& line, machine_time t) {
        auto* log = static_cast<line_log*>(self);
        if (log->capture.settings) log->capture.settings(log->capture.self, line, t);
    };
    b.byte = [](void* self, uint8_t value, machine_time start) {
        auto* log = static_cast<line_log*>(self);
        const machine_time now = machine_config().virtual_time ? machine_now() : fake_units;
        log->bytes.push_back({value, start, now});
        if (log->capture.byte) log->capture.byte(log->capture.self, value, start);
    };
    b.close = [](void* self, machine_time t) {
        auto* log = static_cast<line_log*>(self);
        if (log->capture.close) log->capture.close(log->capture.self, t);
    };
    return b;
}

unsigned interrupts = 0;
unsigned pending = 0; // interrupts the foreground has not answered yet
void counting_handler() {
    ++interrupts;
    ++pending;
    outportb(0x20, 0x20);
}

void send(uint8_t b) {
    while ((inportb(com1 + 5) & 0x20) == 0) {
    }
    outportb(com1, b);
}

struct clock_case {
    const char* name;
    bool virtual_time;
    machine_time overshoot;
};
void PrintTo(const clock_case& c, std::ostream* out) {
    *out << c.name;
}

struct LineTiming : testing::TestWithParam<clock_case> {
    void start(bool virtual_time, machine_time late, const std::string& capture_path = {}) {
        fake_units = 0;
        overshoot = late;
        key_at = ~machine_time{0};
        key_ends_sleep = false;
        com1_log = line_log{};
        if (!capture_path.empty()) {
            std::string error;
            ASSERT_TRUE(open_capture_backend(capture_path, output_place::in_place, {"COM1", "test"},
                                             com1_log.capture, error))
                << error;
        }
        machine_wiring wiring;
        wiring.virtual_time = virtual_time;
        wiring.clock = {fake_now, fake_sleep_until, fake_local_seconds};
        wiring.com[0] = logging_backend();
        open_null_backend(wiring.com[1]);
        wiring.keys = keys;
        machine_start(wiring);
        interrupts = pending = 0;
    }
    void TearDown() override { machine_shutdown(); }

    // 38400 bit/s 8N1, and a tempo-like timer of about 5.2 ms on the counting handler.
    static void open_line_and_timer() {
        outportb(com1 + 3, 0x80);
        outportb(com1 + 1, 0);
        outportb(com1 + 0, 3);
        outportb(com1 + 3, 0x03);
        outportb(com1 + 4, 0x03);
        dos_set_vector(8, counting_handler);
        outportb(0x43, 0x34);
        outportb(0x40, 0x46); // 6214 clocks
        outportb(0x40, 0x18);
    }
    // The foreground as a player runs it: idles until an interrupt has come.
    static void await_interrupt() {
        const unsigned before = interrupts;
        while (interrupts == before) cpu_relax();
    }
    std::vector<key_source> keys;
};

// A burst sent from the foreground for each timer interrupt, as playback sends a tick's events.
std::vector<handed_byte> play_bursts(int bursts, int burst_bytes) {
    for (int n = 0; n < bursts; ++n) {
        while (pending == 0) cpu_relax();
        --pending;
        for (int i = 0; i < burst_bytes; ++i) send(static_cast<uint8_t>(n * 16 + i));
    }
    LineTiming::await_interrupt(); // the last burst has left the line by the next interrupt
    return com1_log.bytes;
}

TEST_P(LineTiming, EveryByteOfABurstIsHandedOverAtItsStart) {
    const clock_case& c = GetParam();
    start(c.virtual_time, c.overshoot);
    open_line_and_timer();
    const std::vector<handed_byte> bytes = play_bursts(3, 5);
    ASSERT_EQ(bytes.size(), 15u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const handed_byte& b = bytes[i];
        if (c.virtual_time) {
            // Virtual time does not stop at a byte's start: a backend gets the byte as it is
            // written, with its start.
            EXPECT_LE(b.handed_at, b.start) << i;
        } else {
            // Late by at most one wake-up of the host, the last byte of a burst as well.
            EXPECT_GE(b.handed_at, b.start) << i;
            EXPECT_LE(b.handed_at, b.start + c.overshoot) << i;
        }
    }
}

TEST_P(LineTiming, ALateWakeUpShiftsNoStartTime) {
    // A burst of 15 bytes (3.9 ms) outlasts an overshoot and fits in a timer period (5.2 ms);
    // bursts of 25 run into the next period.
    for (int burst : {15, 25}) {
        start(true, 0);
        open_line_and_timer();
        const std::vector<handed_byte> on_time = play_bursts(6, burst);
        machine_shutdown();
        const clock_case& c = GetParam();
        start(c.virtual_time, c.overshoot);
        open_line_and_timer();
        const std::vector<handed_byte> bytes = play_bursts(6, burst);
        ASSERT_EQ(bytes.size(), on_time.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i].value, on_time[i].value) << i;
            EXPECT_EQ(bytes[i].start, on_time[i].start) << i;
            if (i % burst != 0) {
                EXPECT_EQ(bytes[i].start, bytes[i - 1].start + frame_38400) << "back to back " << i;
            }
        }
        constexpr machine_time period = 6214 * units_per_timer_clock;
        if (burst == 15) { // each burst starts at its interrupt's deadline
            for (size_t n = 1; n < 6; ++n)
                EXPECT_EQ(bytes[15 * n].start, bytes[0].start + n * period) << n;
        } else { // the line never rests
            EXPECT_EQ(bytes.back().start, bytes[0].start + (bytes.size() - 1) * frame_38400);
        }
        machine_shutdown();
    }
    start(true, 0); // for TearDown
}

// A 400-byte burst and a system exclusive message of 32 KB written back to back start exactly
// one frame after another, in machine units and in a capture's microseconds.
TEST_P(LineTiming, LongBurstsKeepTheExactBitClock) {
    const clock_case& c = GetParam();
    const std::string path = testing::TempDir() + "line_timing_" + std::to_string(getpid()) +
                             (c.virtual_time ? "_v" : "_r") + ".txt";
    start(c.virtual_time, c.overshoot, path);
    open_line_and_timer();
    await_interrupt();
    dos_set_vector(8, bios_clock_handler); // no more interrupts of our own meanwhile
    std::vector<uint8_t> sent;
    for (int i = 0; i < 400; ++i) sent.push_back(static_cast<uint8_t>(0x90 | (i % 16)));
    sent.push_back(0xF0);
    while (sent.size() < 400 + 32 * 1024 - 1)
        sent.push_back(static_cast<uint8_t>(sent.size() & 0x7F));
    sent.push_back(0xF7);
    for (uint8_t b : sent) send(b);
    machine_shutdown();

    ASSERT_EQ(com1_log.bytes.size(), sent.size());
    const machine_time t0 = com1_log.bytes[0].start;
    for (size_t n = 0; n < sent.size(); ++n) {
        ASSERT_EQ(com1_log.bytes[n].value, sent[n]) << n;
        ASSERT_EQ(com1_log.bytes[n].start, t0 + n * 10 * (115200 / 38400) * 190909) << n;
    }
    std::ifstream capture(path);
    std::string line;
    size_t n = 0;
    while (std::getline(capture, line)) {
        if (line.empty() || line[0] == '#') continue;
        ASSERT_LT(n, sent.size());
        char expected[32];
        std::snprintf(expected, sizeof expected, "%llu %02X",
                      static_cast<unsigned long long>(units_to_us(t0 + n * frame_38400)),
                      unsigned{sent[n]});
        ASSERT_EQ(line, expected) << n;
        ++n;
    }
    EXPECT_EQ(n, sent.size());
    std::remove(path.c_str());
    start(true, 0); // for TearDown
}

INSTANTIATE_TEST_SUITE_P(Clocks, LineTiming,
                         testing::Values(clock_case{"virtual", true, 0},
                                         clock_case{"real_on_time", false, 0},
                                         clock_case{"real_3ms_late", false, overshoot_units}),
                         [](const auto& info) { return std::string(info.param.name); });

// A live key that comes long after the last interrupt: what it leads to is due from the
// moment it was seen, whether a wake-up found it late or the key itself ended the sleep.
struct key_case {
    const char* name;
    machine_time overshoot;
    bool key_ends_sleep;
};

struct LiveKeyTiming : LineTiming {};

bool key_poll(void*, uint16_t* key) {
    static bool given = false;
    if (fake_units < key_at) {
        given = false;
        return false;
    }
    if (given) return false;
    given = true;
    *key = 0x4400;
    return true;
}

TEST_F(LiveKeyTiming, AByteAfterAKeyStartsWhenTheKeyWasSeen) {
    for (const key_case& c : {key_case{"late wake-up", overshoot_units, false},
                              key_case{"the key ends the sleep", 0, true}}) {
        keys = {key_source{nullptr, key_poll}};
        start(false, c.overshoot);
        key_at = 1234567 * units_per_us; // far from any timer deadline
        key_ends_sleep = c.key_ends_sleep;
        outportb(com1 + 3, 0x80);
        outportb(com1 + 0, 3);
        outportb(com1 + 3, 0x03);
        while (!bios_key_check()) {
        }
        EXPECT_EQ(bios_key_read(), 0x4400) << c.name;
        const machine_time seen_at = fake_units;
        EXPECT_GE(seen_at, key_at) << c.name;
        outportb(com1, 0x90);
        machine_wait_until(machine_now() + units_per_second);
        ASSERT_EQ(com1_log.bytes.size(), 1u) << c.name;
        EXPECT_EQ(com1_log.bytes[0].start, seen_at) << c.name;
        machine_shutdown();
    }
    keys.clear();
    start(true, 0); // for TearDown
}

} // namespace
