// The BIOS keyboard: key names and codes, the key script's parsing and timing, snapshots taken
// after the key before them was read, the live sources in real time, and the stuck exit.
#include "host/line/null_backend.h"
#include "host/run/key_script.h"
#include "host/screens/key_mapping.h"
#include "host/screens/snapshot.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/key_codes.h"
#include "machine/ports.h"
#include "machine/video.h"
#include "machine_reports.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(KeyCodes, NamesAndCharactersGiveTheCodesOfAUsKeyboard) {
    const struct {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"F1", 0x3B00},  {"F5", 0x3F00},       {"F9", 0x4300},    {"F10", 0x4400},
        {"Up", 0x4800},  {"Down", 0x5000},     {"Left", 0x4B00},  {"Right", 0x4D00},
        {"Tab", 0x0F09}, {"ShiftTab", 0x0F00}, {"CtrlI", 0x1709}, {"Enter", 0x1C0D},
        {"Esc", 0x011B}, {"Space", 0x3920},    {"y", 0x1579},     {"Y", 0x1559},
        {"n", 0x316E},   {"a", 0x1E61},        {"z", 0x2C7A},     {"m", 0x326D},
        {"1", 0x0231},   {"0", 0x0B30},        {"!", 0x0221},     {"?", 0x353F},
        {"+", 0x0D2B},   {"~", 0x297E},        {"\\", 0x2B5C},    {"\"", 0x2822},
    };
    for (const auto& c : cases) EXPECT_EQ(key_code_for_name(c.name), c.code) << c.name;
    for (const char* unknown : {"", "F11", "f1", "Ctrl", "ab", "\x01"})
        EXPECT_EQ(key_code_for_name(unknown), 0) << unknown;
}

TEST(KeyScript, ParsesKeysWaitsAndSnapshots) {
    std::vector<key_script_item> items;
    std::string error;
    ASSERT_TRUE(parse_key_script("  F10 +250ms\tDown +5s +2m snap:out/a.pbm y\n", items, error))
        << error;
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind, key_script_item::key);
    EXPECT_EQ(items[0].code, key_f10);
    EXPECT_EQ(items[1].kind, key_script_item::wait);
    EXPECT_EQ(items[1].wait_units, units_per_second / 4);
    EXPECT_EQ(items[2].code, key_down);
    EXPECT_EQ(items[3].wait_units, 5 * units_per_second);
    EXPECT_EQ(items[4].wait_units, 120 * units_per_second);
    EXPECT_EQ(items[5].kind, key_script_item::snap);
    EXPECT_EQ(items[5].path, "out/a.pbm");
    EXPECT_EQ(items[6].code, 0x1579);
    ASSERT_TRUE(parse_key_script("", items, error));
    EXPECT_TRUE(items.empty());
}

// The listener's settings are host items, in order among the keys, their values in the code.
TEST(KeyScript, TheListenersSettingsAreHostItemsWithTheirValues) {
    std::vector<key_script_item> items;
    std::string error;
    ASSERT_TRUE(parse_key_script("speed:0.9 F10 transpose:-2 volume:80 speed:400% transpose:24",
                                 items, error))
        << error;
    ASSERT_EQ(items.size(), 6u);
    const uint16_t codes[] = {host_code_speed + 900,    key_f10,
                              host_code_transpose + 22, host_code_volume + 80,
                              host_code_speed + 4000,   host_code_transpose + 48};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, i == 1 ? key_script_item::key : key_script_item::host_key) << i;
        EXPECT_EQ(items[i].code, codes[i]) << i;
    }
    for (const char* text : {"speed:5", "speed:", "transpose:-25", "transpose:1.5", "volume:101",
                             "volume:-1", "volume:x"}) {
        EXPECT_FALSE(parse_key_script(text, items, error)) << text;
        EXPECT_NE(error.find(text), std::string::npos) << error;
    }
}

TEST(KeyScript, RefusesWhatItCannotUse) {
    for (const char* text : {"F1 Bogus", "+5", "+5d", "+25h", "+1441m", "+ms", "+-1s", "+1.5s",
                             "+9999999999s", "snap:", "snap:x.gif", "F1 F11"}) {
        std::vector<key_script_item> items;
        std::string error;
        EXPECT_FALSE(parse_key_script(text, items, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_TRUE(items.empty()) << text;
    }
}

// Snapshots are recorded instead of written.
std::vector<std::string> snapshots;
bool snapshot_fails = false;
bool record_snapshot(const std::string& path, const uint8_t* memory, std::string& error) {
    if (memory != cga_memory()) {
        error = "not the video memory";
        return false;
    }
    if (snapshot_fails) {
        error = "disk full";
        return false;
    }
    snapshots.push_back(path);
    return true;
}

struct Keyboard : testing::Test {
    void start(const std::string& script, bool virtual_time = true) {
        machine_wiring wiring;
        wiring.virtual_time = virtual_time;
        wiring.clock = {fake_now, fake_sleep_until, fake_local_seconds};
        open_null_backend(wiring.com[0]);
        open_null_backend(wiring.com[1]);
        std::string error;
        ASSERT_TRUE(parse_key_script(script, wiring.script, error)) << error;
        wiring.write_snapshot = record_snapshot;
        wiring.keys = sources;
        reports = machine_report_log{};
        wiring.reporter = reports.reporter();
        snapshots.clear();
        snapshot_fails = false;
        fake_units = 0;
        machine_start(wiring);
    }
    void TearDown() override { machine_shutdown(); }

    // A host clock for "real" time that moves only when slept on.
    static inline machine_time fake_units = 0;
    static machine_time fake_now() { return fake_units; }
    static void fake_sleep_until(machine_time t) {
        if (t > fake_units) fake_units = t;
    }
    static uint32_t fake_local_seconds() { return 0; }
    std::vector<key_source> sources;
    machine_report_log reports;
};

TEST_F(Keyboard, ScriptedKeysWaitForTheirTime) {
    start("+1s a +500ms b c");
    EXPECT_FALSE(bios_key_check());
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_EQ(machine_now(), units_per_second);
    machine_wait_until(machine_now() + units_per_second / 10); // the program is busy
    EXPECT_EQ(bios_key_read(), 0x3062);
    EXPECT_EQ(machine_now(), units_per_second * 3 / 2); // counted from when a was typed
    EXPECT_EQ(bios_key_read(), 0x2E63);
}

TEST_F(Keyboard, AScriptedKeyIsTypedOnlyIntoAnEmptyBuffer) {
    start("a b");
    ASSERT_TRUE(bios_key_check());
    ASSERT_TRUE(bios_key_check());
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_EQ(bios_key_read(), 0x3062);
}

TEST_F(Keyboard, WaitingForAKeyLetsTimePassWithoutSpinning) {
    start("+10s a");
    int polls = 0;
    while (!bios_key_check()) ++polls;
    // One poll per timer interrupt at most: 10 s at 18.2 per second.
    EXPECT_LE(polls, 183);
    EXPECT_GE(polls, 100);
    EXPECT_EQ(machine_now(), 10 * units_per_second);
    EXPECT_GE(bios_tick_count(), 0x1800B0u / 2 + 182);
}

TEST_F(Keyboard, SnapshotIsTakenOnceTheKeyBeforeItWasRead) {
    start("a snap:one.pbm snap:two.png b");
    ASSERT_TRUE(bios_key_check());
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_TRUE(snapshots.empty()); // not before the program asks again
    ASSERT_TRUE(bios_key_check());
    EXPECT_EQ(snapshots, (std::vector<std::string>{"one.pbm", "two.png"}));
    EXPECT_EQ(bios_key_read(), 0x3062);
}

TEST_F(Keyboard, AFailedSnapshotIsReportedAndTheScriptGoesOn) {
    start("snap:x.pbm a");
    snapshot_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // the host words it
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].event, machine_event::snapshot_failed);
    EXPECT_EQ(reports.entries[0].status, 0); // a snap: of the script
    EXPECT_EQ(reports.entries[0].detail, "x.pbm: disk full");
}

TEST_F(Keyboard, EndWaitsUntilThePortIsSetBackThenTheScriptGoesOn) {
    start("a end b");
    EXPECT_EQ(bios_key_read(), 0x1E61);
    // The program opens the port (38400 bit/s) as playback starts.
    outportb(0x3FB, 0x80);
    outportb(0x3F9, 0x00);
    outportb(0x3F8, 0x03);
    outportb(0x3FB, 0x03);
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(bios_key_check());
    const machine_time waited = machine_now();
    EXPECT_GT(waited, 0u); // time moved on while it waited
    machine_time since = ~machine_time{0};
    EXPECT_TRUE(machine_port_open(&since));
    EXPECT_EQ(since, 0u);
    // Set back to 2400 bit/s as at the stop: the next key comes.
    outportb(0x3FB, 0x80);
    outportb(0x3F9, 0x00);
    outportb(0x3F8, 0x30);
    outportb(0x3FB, 0x03);
    EXPECT_FALSE(machine_port_open(nullptr));
    EXPECT_EQ(bios_key_read(), 0x3062);
}

// A live source with keys to give.
std::vector<uint16_t> live_keys;
bool poll_live(void*, uint16_t* key) {
    if (live_keys.empty()) return false;
    *key = live_keys.front();
    live_keys.erase(live_keys.begin());
    return true;
}

TEST_F(Keyboard, RealTimeTakesTheScriptFirstThenTheLiveSources) {
    sources = {key_source{nullptr, poll_live}};
    live_keys = {key_esc, key_enter};
    start("F10", false);
    EXPECT_EQ(bios_key_read(), key_f10);
    EXPECT_EQ(bios_key_read(), key_esc);
    EXPECT_EQ(bios_key_read(), key_enter);
    EXPECT_FALSE(bios_key_check()); // nothing typed: time passed instead
    EXPECT_GT(machine_now(), 0u);
}

TEST_F(Keyboard, AFullBufferHoldsFifteenKeysAndLosesTheRest) {
    // Twenty sources with a key each, all polled while the buffer is empty.
    sources.assign(20, key_source{nullptr, poll_live});
    live_keys.clear();
    for (uint16_t k = 0; k < 20; ++k) live_keys.push_back(static_cast<uint16_t>(0x1E61 + k));
    start("", false);
    ASSERT_TRUE(bios_key_check());
    EXPECT_TRUE(live_keys.empty());
    std::vector<uint16_t> read;
    while (read.size() < 20 && bios_key_check()) read.push_back(bios_key_read());
    ASSERT_EQ(read.size(), 15u);
    for (uint16_t k = 0; k < 15; ++k) EXPECT_EQ(read[k], 0x1E61 + k);
}

TEST_F(Keyboard, VirtualTimeTakesOnlyTheScript) {
    sources = {key_source{nullptr, poll_live}};
    live_keys = {key_esc};
    start("+1s a");
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_EQ(live_keys.size(), 1u);
}

// The run cannot go on once nothing can type a key: the machine says so to the host (which
// ends the run with status 3) and the key check finds none.
TEST_F(Keyboard, AUsedUpScriptIsReportedInVirtualTime) {
    start("a");
    EXPECT_EQ(bios_key_read(), 0x1E61);
    try {
        bios_key_check();
        ADD_FAILURE() << "not reported";
    } catch (const run_ended& end) {
        EXPECT_EQ(end.event, machine_event::script_used_up);
        EXPECT_EQ(end.status, machine_stuck_status);
    }
}

TEST_F(Keyboard, AFinalWaitRunsOutBeforeTheScriptIsUsedUp) {
    start("a +1s");
    EXPECT_EQ(bios_key_read(), 0x1E61);
    while (machine_now() < units_per_second) EXPECT_FALSE(bios_key_check());
    EXPECT_TRUE(reports.entries.empty());
    EXPECT_THROW(bios_key_check(), run_ended);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].event, machine_event::script_used_up);
}

TEST_F(Keyboard, NoKeySourceAtAllIsReportedInRealTime) {
    start("", false);
    EXPECT_THROW(bios_key_check(), run_ended);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].event, machine_event::script_used_up);
}

// With a host that only listens, the machine prints nothing and goes on.
TEST_F(Keyboard, WithASilentHostNothingIsPrinted) {
    testing::internal::CaptureStderr();
    start("snap:x.pbm a");
    reports.throw_on_end = false;
    snapshot_fails = true;
    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_FALSE(bios_key_check()); // used up: no key
    machine_request_stop(130);
    cpu_relax();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(reports.entries.size(), 3u);
    EXPECT_EQ(reports.entries[0].event, machine_event::snapshot_failed);
    EXPECT_EQ(reports.entries[1].event, machine_event::script_used_up);
    EXPECT_EQ(reports.entries[2].event, machine_event::stop_requested);
    EXPECT_EQ(reports.entries[2].status, 130);
}

} // namespace

namespace {

// A host of its own keys: how often it is told of a key request, what it hears of the script,
// whether it will act later, and whether it has a request for the program waiting.
struct recording_host {
    bool later = false;
    bool waiting = false;
    int asked = 0;
    std::vector<std::pair<uint16_t, bool>> from_script;
    std::vector<uint8_t> modes;

    host_hooks hooks() {
        return {this,
                [](void* self, bool* later) {
                    auto& h = *static_cast<recording_host*>(self);
                    ++h.asked;
                    *later = *later || h.later;
                },
                [](void* self, uint16_t code, bool for_host) {
                    static_cast<recording_host*>(self)->from_script.push_back({code, for_host});
                },
                [](void* self, uint8_t mode) {
                    static_cast<recording_host*>(self)->modes.push_back(mode);
                },
                [](void* self) { return static_cast<recording_host*>(self)->waiting; }};
    }
};

TEST(HostKeys, TheHostHearsTheScriptTakesRequestsAtOnceAndKeepsAVirtualRunGoing) {
    recording_host host;
    machine_wiring wiring;
    wiring.virtual_time = true;
    std::string error;
    ASSERT_TRUE(parse_key_script("a PgDn +1s Pause Space PgUp b", wiring.script, error)) << error;
    ASSERT_EQ(wiring.script[1].kind, key_script_item::host_key);
    EXPECT_EQ(wiring.script[1].code, key_page_down);
    EXPECT_EQ(wiring.script[3].code, key_space);            // the host's pause
    EXPECT_EQ(wiring.script[4].kind, key_script_item::key); // Space types Space
    wiring.host = host.hooks();
    machine_report_log reports;
    wiring.reporter = reports.reporter();
    machine_start(wiring);

    EXPECT_EQ(bios_key_read(), 0x1E61);
    EXPECT_EQ(host.from_script, (std::vector<std::pair<uint16_t, bool>>{{0x1E61, false}}));
    EXPECT_GT(host.asked, 0);
    // Host keys are handed over in their turn; the script's waits count on, so Space for the
    // program comes a second later, after the host's pause.
    EXPECT_EQ(bios_key_read(), key_space);
    EXPECT_EQ(machine_now(), units_per_second);
    EXPECT_EQ(host.from_script,
              (std::vector<std::pair<uint16_t, bool>>{
                  {0x1E61, false}, {key_page_down, true}, {key_space, true}, {key_space, false}}));
    // A request waiting for the program: the key check returns at once with no key and no
    // time passed, though the script has more to type (its PgUp is taken on the way).
    host.waiting = true;
    EXPECT_FALSE(bios_key_check());
    EXPECT_EQ(host.from_script.back(), std::make_pair(key_page_up, true));
    EXPECT_EQ(machine_now(), units_per_second);
    EXPECT_TRUE(reports.entries.empty());
    host.waiting = false;
    EXPECT_EQ(bios_key_read(), 0x3062);
    EXPECT_EQ(host.from_script.back(), std::make_pair(static_cast<uint16_t>(0x3062), false));

    // The script used up: a host that will type later keeps the run going as time passes.
    host.later = true;
    const int asked = host.asked;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(bios_key_check());
    EXPECT_GT(host.asked, asked);
    EXPECT_TRUE(reports.entries.empty());
    EXPECT_GT(machine_now(), units_per_second);
    host.later = false;
    EXPECT_THROW(bios_key_check(), run_ended);
    EXPECT_EQ(reports.entries.back().event, machine_event::script_used_up);

    // The host hears of each change of the video mode before it is made.
    bios_set_video_mode(graphics_video_mode);
    bios_set_video_mode(text_video_mode);
    EXPECT_EQ(host.modes, (std::vector<uint8_t>{graphics_video_mode, text_video_mode}));
    machine_shutdown();
}

} // namespace
