// The start-up settings: good values fill the machine's wiring; a bad value stops the player
// before anything else with one line naming the variable, and exit status 1.
#include "host/host.h"
#include "machine/key_codes.h"
#include "player_run.h"
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// One start-up to be refused: the variable to override and the text to give it.
struct bad_setting {
    const char* variable;
    const char* value;
};

TEST(Settings, ABadValueStopsTheStartWithOneLineNamingTheVariable) {
    // The variables a case does not name keep start_player's values (virtual clock, no window,
    // null ports), so the complaint has to come from the one under test. The "synth" case depends
    // on that virtual clock.
    const bad_setting cases[] = {
        {"VARNOLO_CLOCK", "fast"},
        {"VARNOLO_CLOCK", ""},
        {"VARNOLO_RTC", "25:00:00"},
        {"VARNOLO_RTC", "12:60:00"},
        {"VARNOLO_RTC", "12:00"},
        {"VARNOLO_RTC", "1:02:03"},
        {"VARNOLO_RTC", "12:00:00x"},
        {"VARNOLO_KEYS", "F10 Bogus"},
        {"VARNOLO_KEYS", "F10 +5h"},
        {"VARNOLO_KEYS", "snap:screen.gif"},
        {"VARNOLO_VIDEO", "vga"},
        {"VARNOLO_SNAPSHOT", "screen.jpg"},
        {"VARNOLO_COM1", ""},
        {"VARNOLO_COM1", "capture:"},
        {"VARNOLO_COM2", "wav:"},
        {"VARNOLO_COM1", "synth"}, // heard live, in virtual time
        {"VARNOLO_COM2", "/nonexistent/ttyS9"},
    };
    // All cases share this folder. start_player reopens stdout.txt and stderr.txt with "wb", which
    // empties them, so no case reads the output of the one before.
    const std::string dir = scratch_dir();
    for (const bad_setting& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variable << "=" << c.value);
        // No song.mid is ever put in the folder. A player that looked for the song before checking
        // its settings would complain about something else and miss the prefix below.
        const player_result run = run_player(dir, {"song.mid"}, {{c.variable, c.value}});
        // A failed exec would give 127 and death by a signal -1, so 1 means the player itself
        // chose to stop.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string prefix = std::string("varnolo: ") + c.variable + ": ";
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
        // One newline in all, and that one at the end, together mean exactly one complete line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
    }
    std::filesystem::remove_all(dir);
}

TEST(Settings, AWindowAskedForThatCannotOpenIsAnError) {
    const std::string dir = scratch_dir();
    // These entries are applied after start_player's own, so "sdl" replaces its "none". Naming the
    // x11 driver keeps SDL from falling back to another one when the display cannot be reached.
    const player_result run =
        run_player(dir, {"song.mid"},
                   {{"VARNOLO_VIDEO", "sdl"},
                    {"SDL_VIDEODRIVER", "x11"},
                    {"DISPLAY", ":31999"},
                    // The system's D-Bus library keeps a block when SDL's start fails.
                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("varnolo: VARNOLO_VIDEO: ", 0), 0u) << run.err;
    std::filesystem::remove_all(dir);
}

// In-process: the environment as the player reads it.
struct environment {
    std::vector<std::string> names;
    void set(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        names.push_back(name);
    }
    // Runs also when an ASSERT leaves the test early. The variables end up unset, not put back to
    // what they held before set().
    ~environment() {
        for (const std::string& name : names) unsetenv(name.c_str());
    }
};

TEST(Settings, GoodValuesWireTheMachine) {
    environment env;
    env.set("VARNOLO_CLOCK", "virtual");
    env.set("VARNOLO_RTC", "23:59:58");
    env.set("VARNOLO_KEYS", "F10 +2s F9 y");
    env.set("VARNOLO_SNAPSHOT", "last.png");
    env.set("VARNOLO_VIDEO", "none");
    env.set("VARNOLO_COM1", "null");
    env.set("VARNOLO_COM2", "null");
    machine_wiring wiring;
    ASSERT_TRUE(read_settings(wiring));
    EXPECT_TRUE(wiring.virtual_time);
    // 23 * 3600 + 59 * 60 + 58 = 86398 seconds since midnight.
    EXPECT_EQ(wiring.rtc_start_seconds, 86398u);
    // One entry for each word of the script, waits included. It is an ASSERT because the lines
    // below index into the entries.
    ASSERT_EQ(wiring.script.size(), 4u);
    EXPECT_EQ(wiring.script[0].code, key_f10);
    EXPECT_EQ(wiring.script[1].wait_units, 2 * units_per_second);
    // Scan code 0x15 of the Y key in the high byte, ASCII 'y' (0x79) in the low one.
    EXPECT_EQ(wiring.script[3].code, 0x1579);
    EXPECT_EQ(wiring.snapshot_path, "last.png");
    EXPECT_EQ(wiring.write_snapshot, write_snapshot);
    EXPECT_EQ(wiring.screen.show, nullptr);
    EXPECT_TRUE(wiring.keys.empty()); // virtual time: only the script types
}

TEST(Settings, DefaultsAreRealTimeAtNoonWithoutAScript) {
    environment env;
    env.set("VARNOLO_VIDEO", "none");
    env.set("VARNOLO_COM1", "null");
    env.set("VARNOLO_COM2", "null");
    // Cleared by hand because the test process may have inherited values, which would hide the
    // defaults.
    unsetenv("VARNOLO_CLOCK");
    unsetenv("VARNOLO_RTC");
    unsetenv("VARNOLO_KEYS");
    unsetenv("VARNOLO_SNAPSHOT");
    machine_wiring wiring;
    ASSERT_TRUE(read_settings(wiring));
    EXPECT_FALSE(wiring.virtual_time);
    EXPECT_EQ(wiring.clock.now, real_clock_now);
    EXPECT_EQ(wiring.rtc_start_seconds, 12u * 3600);
    EXPECT_TRUE(wiring.script.empty());
    EXPECT_EQ(wiring.snapshot_path, "");
}

TEST(Settings, UnsetPortsLeadToNothingInVirtualTime) {
    environment env;
    env.set("VARNOLO_CLOCK", "virtual");
    env.set("VARNOLO_VIDEO", "none");
    unsetenv("VARNOLO_COM1");
    unsetenv("VARNOLO_COM2");
    machine_wiring wiring;
    ASSERT_TRUE(read_settings(wiring));
    // A null backend opened here serves as the reference: ports count as leading nowhere when
    // their callbacks are the same functions.
    serial_backend nothing;
    ASSERT_TRUE(open_null_backend(nothing));
    for (const serial_backend& port : wiring.com) {
        EXPECT_EQ(port.byte, nothing.byte);
        EXPECT_EQ(port.settings, nothing.settings);
    }
}

} // namespace
