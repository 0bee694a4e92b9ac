// Seeking, in virtual time: the state the instrument holds after a seek to T equals the state
// after the song played straight through to T (decoded from the captures by the tests' own
// model), for each kind of state, forward, back, several in a row, paused, muted, merged and on
// the demonstration song; the bytes after the chase are the straight run's from T on, shifted
// by a constant; the report counts the same steps; past the end the next song plays.
#include "far_end.h"
#include "instrument_state.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string demo_path(const std::string& name) {
    return (std::filesystem::path(VARNOLO_EXE).parent_path() / "songs" / name).string();
}

// About 30 s at a time base of 96: a step every 72 ticks (3/8 s at 120 bpm), each changing one
// kind of state on one of four channels (the drums' among them), with a note on every step.
song_builder state_song(bool reset, bool tempo_changes) {
    song_builder s;
    s.tempo(0, 500000);
    if (reset) s.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    s.sysex(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7}); // master volume
    for (int k = 0; k < 80; ++k) {
        const uint8_t c = uint8_t(k % 4 == 3 ? 9 : k % 4);
        const uint8_t cc = uint8_t(0xB0 | c), v = uint8_t(k * 37 % 128);
        const uint32_t delta = k == 0 ? 0 : 48;
        switch (k / 4 % 8) {
        case 0:
            s.event(delta, {cc, 0, uint8_t(k % 3)}).event(0, {cc, 32, 1});
            s.event(0, {uint8_t(0xC0 | c), uint8_t(k * 7 % 128)});
            break;
        case 1: // bend range, without the null
            s.event(delta, {cc, 101, 0})
                .event(0, {cc, 100, 0})
                .event(0, {cc, 6, uint8_t(2 + k % 10)});
            break;
        case 2: // an NRPN, then the null
            s.event(delta, {cc, 99, 1}).event(0, {cc, 98, 8}).event(0, {cc, 6, v});
            s.event(0, {cc, 38, 5}).event(0, {cc, 101, 127}).event(0, {cc, 100, 127});
            break;
        case 3:
            s.event(delta, {cc, 7, v}).event(0, {cc, 10, uint8_t(127 - v)}).event(0, {cc, 11, v});
            break;
        case 4:
            s.event(delta, {cc, 1, v}).event(0, {cc, 64, uint8_t(k % 8 < 4 ? 127 : 0)});
            s.event(0, {cc, 91, v});
            break;
        case 5: s.event(delta, {uint8_t(0xE0 | c), uint8_t(v), uint8_t(k * 11 % 128)}); break;
        case 6: s.event(delta, {uint8_t(0xD0 | c), v}); break;
        default: // a GS data set to a part's address, again and again, and an address of its own
            s.sysex(delta, {0x41, 0x10, 0x42, 0x12, 0x40, uint8_t(0x11 + c), 0x19, v, 0x00, 0xF7});
            if (k % 8 == 7)
                s.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, uint8_t(k % 8), 0, 0xF7});
            break;
        }
        s.event(0, {uint8_t(0x90 | c), uint8_t(40 + k), 100});
        s.event(24, {uint8_t(0x80 | c), uint8_t(40 + k), 0});
        if (tempo_changes && k % 10 == 9) s.tempo(0, k % 20 == 9 ? 400000 : 600000);
    }
    return s.end(48);
}

// Where `line` goes on as `straight` does from byte `from` (the next 40 bytes alike), looking
// from byte `at` on; line.bytes.size() for nowhere.
size_t continuation(const captured& line, const captured& straight, size_t from, size_t at) {
    const auto same_from = [&](size_t a) {
        for (size_t n = 0; n < 40; ++n)
            if (a + n >= line.bytes.size() || from + n >= straight.bytes.size() ||
                line.bytes[a + n] != straight.bytes[from + n])
                return false;
        return true;
    };
    while (at < line.bytes.size() && !same_from(at)) ++at;
    return at;
}

struct SeekRun : testing::Test {
    std::string dir = scratch_dir();
    int runs = 0;
    // One run into a capture; its state before the final stop, and its report's steps.
    struct outcome {
        instrument_state state;
        captured line;
        std::string steps;
    };
    outcome run(const std::string& song, const std::string& keys,
                std::vector<std::string> options = {}) {
        const std::string capture = dir + "/line" + std::to_string(++runs) + ".txt";
        options.push_back(song);
        const player_result r = run_player(
            dir, options, {{"VARNOLO_COM1", "capture:" + capture}, {"VARNOLO_KEYS", keys}});
        EXPECT_EQ(r.status, 0) << keys << "\n" << r.err;
        outcome o;
        o.line = read_captured(capture);
        o.state = instrument_state::of_bytes(o.line.bytes, true);
        const size_t at = r.out.find("Total Step");
        o.steps = at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_EQ(r.out.find("Now Loading..."), r.out.rfind("Now Loading...")) << r.out;
        return o;
    }
};

struct seek_case {
    const char* name;
    bool reset, tempo_changes;
    const char* keys;     // the seek's run: the song is at T when F9 y quit
    const char* straight; // played straight through to T
};
void PrintTo(const seek_case& c, std::ostream* os) {
    *os << c.name;
}

class SeekState : public SeekRun, public testing::WithParamInterface<seek_case> {};

TEST_P(SeekState, IsTheStateOfAStraightRunToTheSameTime) {
    const seek_case& c = GetParam();
    state_song(c.reset, c.tempo_changes).write(dir + "/song.mid");
    const outcome straight = run("song.mid", c.straight);
    const outcome sought = run("song.mid", c.keys);
    EXPECT_TRUE(sought.state == straight.state) << sought.state.difference(straight.state);
    EXPECT_EQ(sought.steps, straight.steps);
    // Something was set, so the check can fail.
    EXPECT_FALSE(straight.state == instrument_state{});
}

INSTANTIATE_TEST_SUITE_P(
    Songs, SeekState,
    testing::Values(
        seek_case{"Forward", true, false, "F10 +3s seek:12300ms F9 y", "F10 +12300ms F9 y"},
        seek_case{"Back", true, false, "F10 +20s seek:9100ms F9 y", "F10 +9100ms F9 y"},
        seek_case{"BackWithoutAReset", false, false, "F10 +25s seek:-13s F9 y", "F10 +12s F9 y"},
        seek_case{"ForwardWithoutAReset", false, false, "F10 +1s seek:+16200ms F9 y",
                  "F10 +17200ms F9 y"},
        seek_case{"SeveralInARow", true, true,
                  "F10 +2s seek:+10s seek:+5s seek:-4s seek:+2300ms F9 y", "F10 +15300ms F9 y"},
        seek_case{"TempoChanges", true, true, "F10 +4s seek:0:22 F9 y", "F10 +22s F9 y"},
        // The song's first events, at its first tick, come after the chase.
        seek_case{"BeforeTheStart", true, false, "F10 +5s seek:-1m +300ms F9 y", "F10 +300ms F9 y"},
        seek_case{"AMutedChannel", true, false, "F10 Tab +3s seek:14700ms F9 y",
                  "F10 Tab +14700ms F9 y"},
        seek_case{"WhilePaused", true, false, "F10 +3s Pause +1s seek:11300ms F9 y",
                  "F10 +11300ms F9 y"}),
    [](const auto& info) { return std::string(info.param.name); });

// Song time is the song's own: at another speed a seek to T reaches what a straight run plays
// by T of the song, however the speed changed on the way.
TEST_F(SeekRun, AtAnotherSpeedTheTargetIsTheSongsOwnTime) {
    state_song(true, true).write(dir + "/song.mid");
    struct speed_case {
        const char* what;
        std::vector<std::string> options;
        const char* keys;
        const char* straight; // the same song time reached by playing
    };
    const speed_case cases[] = {
        {"twice as fast", {"--speed=2"}, "F10 +2s seek:12300ms F9 y", "F10 +6150ms F9 y"},
        {"half as fast, back", {"--speed=50%"}, "F10 +20s seek:-4s F9 y", "F10 +12s F9 y"},
        {"the speed changed before the seek",
         {},
         "F10 +2s speed:2 +1s seek:+8s F9 y",
         "F10 +2s speed:2 +5s F9 y"},
    };
    for (const speed_case& c : cases) {
        SCOPED_TRACE(c.what);
        const outcome straight = run("song.mid", c.straight, c.options);
        const outcome sought = run("song.mid", c.keys, c.options);
        EXPECT_TRUE(sought.state == straight.state) << sought.state.difference(straight.state);
        EXPECT_EQ(sought.steps, straight.steps);
    }
}

TEST_F(SeekRun, OnTheDemonstrationSongForwardAndBack) {
    const std::string demo = demo_path("demo.mid");
    const outcome straight = run(demo, "F10 +21300ms F9 y");
    EXPECT_TRUE(run(demo, "F10 +5s seek:21300ms F9 y").state == straight.state);
    EXPECT_TRUE(run(demo, "F10 +30s seek:-8700ms F9 y").state == straight.state);
    EXPECT_FALSE(straight.state.reset.empty());
}

TEST_F(SeekRun, InAMergedFormat1Song) {
    song_builder tempo_track, notes;
    tempo_track.tempo(0, 500000).tempo(960, 300000).end(0);
    notes.event(0, {0xC0, 5});
    for (int k = 0; k < 40; ++k)
        notes.event(k ? 96 : 0, {0xB0, 7, uint8_t(k * 3)}).event(0, {0xC0, uint8_t(k)});
    notes.end(96);
    song_builder::write_bytes(dir + "/merged.mid",
                              song_builder::file_of(1, 96, {tempo_track, notes}));
    const outcome straight = run("merged.mid", "F10 +9300ms F9 y", {"--merge"});
    EXPECT_TRUE(run("merged.mid", "F10 +2s seek:9300ms F9 y", {"--merge"}).state == straight.state);
    EXPECT_TRUE(run("merged.mid", "F10 +14s seek:9300ms F9 y", {"--merge"}).state ==
                straight.state);
    EXPECT_NE(straight.state.channels[0].program, 0);
}

// The bytes after the chase are those of the straight run from T on, each later by one
// constant (to the microsecond the capture rounds to); the chase begins where the seek was
// asked, the run ahead taking no time on the line.
TEST_F(SeekRun, TheSongGoesOnWithTheSpacingOfAStraightRun) {
    state_song(true, true).write(dir + "/song.mid");
    const outcome straight = run("song.mid", "F10 +28s F9 y");
    const std::pair<const char*, long long> seeks[] = {
        {"F10 +3s seek:12300ms +10s F9 y", 3000000},
        {"F10 +20s seek:12300ms +10s F9 y", 20000000},
        {"F10 +3s seek:+9300ms +10s F9 y", 3000000}};
    for (const auto& [keys, asked_us] : seeks) {
        SCOPED_TRACE(keys);
        const outcome sought = run("song.mid", keys);
        // The straight run's first byte from T on, and the sought run's first after the chase:
        // the first byte after the chase's last, 100 ms after the reset.
        size_t from = 0;
        while (straight.line.times[from] < 12300000) ++from;
        size_t at = 0;
        while (at < sought.line.times.size() && sought.line.times[at] < asked_us) ++at;
        // Past the chase: it ends before the straight run's bytes, which go from a note on.
        const size_t after = continuation(sought.line, straight.line, from, at);
        ASSERT_LT(after, sought.line.bytes.size());
        EXPECT_LT(sought.line.times[after] - sought.line.times[at], 300000);
        const long long shift = sought.line.times[after] - straight.line.times[from];
        size_t n = 0;
        for (; after + n < sought.line.bytes.size() && from + n < straight.line.bytes.size(); ++n) {
            if (sought.line.times[after + n] - shift > 22000000) break;
            ASSERT_EQ(sought.line.bytes[after + n], straight.line.bytes[from + n]) << n;
            const long long d = sought.line.times[after + n] - straight.line.times[from + n];
            ASSERT_TRUE(d == shift || d == shift + 1 || d == shift - 1) << n << " " << d;
        }
        EXPECT_GT(n, 100u);
    }
}

// A channel muted (Tab) stays muted after a seek back, which plays the song in a new run: its
// notes go out with velocity 0 as before, the other channels' as they are.
TEST_F(SeekRun, AMutedChannelStaysMutedAfterASeekBack) {
    state_song(true, false).write(dir + "/song.mid");
    const outcome sought = run("song.mid", "F10 Tab +20s seek:-10s +5s F9 y");
    int muted_notes = 0, other_notes = 0;
    uint8_t status = 0;
    for (size_t i = 0; i + 2 < sought.line.bytes.size(); ++i) {
        const uint8_t b = sought.line.bytes[i];
        if (b >= 0x80) {
            status = b;
            continue;
        }
        if ((status & 0xF0) != 0x90 || sought.line.times[i] < 20000000) continue;
        const uint8_t velocity = sought.line.bytes[i + 1];
        if ((status & 0x0F) == 0) {
            EXPECT_EQ(velocity, 0) << "a note of the muted channel at " << sought.line.times[i];
            ++muted_notes;
        } else if (velocity) {
            ++other_notes;
        }
        ++i; // the velocity
    }
    EXPECT_GT(muted_notes, 2);
    EXPECT_GT(other_notes, 2);
}

TEST_F(SeekRun, APausedSongStaysPausedAtItsNewPlace) {
    state_song(true, false).write(dir + "/song.mid");
    const outcome sought = run("song.mid", "F10 +3s Pause +1s seek:11300ms +2s Pause +1s F9 y");
    // Nothing but the chase between the seek and the resume, two seconds later.
    size_t at = 0;
    while (sought.line.times[at] < 4000000) ++at;
    while (at + 1 < sought.line.times.size() &&
           sought.line.times[at + 1] - sought.line.times[at] < 500000)
        ++at;
    ASSERT_LT(at + 1, sought.line.times.size());
    EXPECT_GT(sought.line.times[at + 1] - sought.line.times[at], 1900000);
}

TEST_F(SeekRun, PastTheEndTheSongEndsAndTheNextPlays) {
    state_song(true, false).write(dir + "/a.mid");
    song_builder b;
    b.event(0, {0xC3, 0x22}).event(0, {0x93, 0x30, 0x40}).event(96, {0x83, 0x30, 0}).end(96);
    b.write(dir + "/b.mid");
    const player_result r = run_player(
        dir, {"a.mid", "b.mid"},
        {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", "+2s seek:10m"}});
    EXPECT_EQ(r.status, 0) << r.err; // the session is over once b.mid has ended
    const captured line = read_captured(dir + "/line.txt");
    // b.mid's program change came after a.mid's end.
    bool found = false;
    for (size_t i = 0; i + 1 < line.bytes.size(); ++i)
        found = found || (line.bytes[i] == 0xC3 && line.bytes[i + 1] == 0x22);
    EXPECT_TRUE(found);
    EXPECT_NE(r.out.find("Song 2 of 2"), std::string::npos);
}

// --start: a render begins at the time, as a seek there at once; past a song's end, nothing of
// it plays.
TEST_F(SeekRun, StartTimeOfARender) {
    state_song(true, true).write(dir + "/song.mid");
    const outcome straight = run("song.mid", "F10 +15300ms F9 y");
    const outcome longer = run("song.mid", "F10 +25s F9 y");
    const player_result r =
        run_player(dir, {"--start=0:15.3", "-o", dir + "/r.txt", "song.mid"}, {});
    EXPECT_EQ(r.status, 1); // not a time
    const player_result ok =
        run_player(dir, {"--start=15300ms", "-o", dir + "/r.txt", "song.mid"}, {});
    ASSERT_EQ(ok.status, 0) << ok.err;
    const captured render = read_captured(dir + "/r.txt");
    // The render's state where it goes on as the straight run from the time on.
    size_t from = 0;
    while (longer.line.times[from] < 15300000) ++from;
    const size_t at = continuation(render, longer.line, from, 0);
    ASSERT_LT(at, render.bytes.size());
    const std::vector<uint8_t> head(render.bytes.begin(), render.bytes.begin() + long(at));
    const instrument_state state = instrument_state::of_bytes(head, false);
    EXPECT_TRUE(state == straight.state) << state.difference(straight.state);
    EXPECT_LT(render.times[at], 1000000);
    const player_result past =
        run_player(dir, {"--start=5m", "-o", dir + "/p.txt", "song.mid"}, {});
    ASSERT_EQ(past.status, 0) << past.err;
    const captured nothing = read_captured(dir + "/p.txt");
    for (uint8_t b : nothing.bytes) EXPECT_NE(b & 0xF0, 0x90);
}

TEST_F(SeekRun, ABadSeekItemIsRefused) {
    for (const char* item : {"seek:", "seek:10", "seek:+1:30", "seek:1:5", "seek:x"}) {
        const player_result r = run_player(dir, {"song.mid"}, {{"VARNOLO_KEYS", item}});
        EXPECT_EQ(r.status, 1) << item;
        EXPECT_NE(r.err.find("bad seek"), std::string::npos) << item << r.err;
    }
}

} // namespace

namespace {

// In real time, at the far end of a serial cable (a pseudo-terminal): forward and back, the
// state the device holds when the run quits right after the seek is that of a straight run to T.
using SeekRealTime = SeekRun;

TEST_F(SeekRealTime, AtTheFarEndOfACable) {
    state_song(true, true).write(dir + "/song.mid");
    const outcome straight = run("song.mid", "F10 +12300ms F9 y");
    for (const char* keys : {"F10 +1s seek:12300ms F9 y", "F10 +1s seek:14s seek:12300ms F9 y"}) {
        SCOPED_TRACE(keys);
        far_end cable;
        const auto began = std::chrono::steady_clock::now();
        const player_result r = run_player(dir, {"song.mid"},
                                           {{"VARNOLO_CLOCK", "real"},
                                            {"VARNOLO_COM1", cable.slave_path},
                                            {"VARNOLO_KEYS", keys}});
        ASSERT_EQ(r.status, 0) << r.err;
        // The run ahead took no time of the song's: the run is over about a second after it began.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        const instrument_state state = instrument_state::of_bytes(cable.all_received(), true);
        EXPECT_TRUE(state == straight.state) << state.difference(straight.state);
    }
}

} // namespace

namespace {

// A way out while the song runs ahead (here the time limit, reached on the way to 10:00) stops
// the song as a quit does: its stop sequence goes out right where the seek was asked.
TEST_F(SeekRun, AWayOutDuringASeekStopsAsAQuitDoes) {
    song_builder song;
    for (int i = 0; i < 1500; ++i)
        song.event(i ? 24 : 0, {0x90, uint8_t(50 + i % 20), 100})
            .event(24, {0x80, uint8_t(50 + i % 20), 0});
    song.end().write(dir + "/long.mid");
    const player_result r = run_player(
        dir, {"--max-time=5s", "long.mid"},
        {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", "F10 +1s seek:10m"}});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("Total Step"), std::string::npos);
    const captured line = read_captured(dir + "/line.txt");
    ASSERT_GE(line.bytes.size(), 112u);
    const std::vector<uint8_t> tail(line.bytes.end() - 111, line.bytes.end());
    const std::vector<uint8_t> whole = stop_sequence_bytes();
    const std::vector<uint8_t> stop(whole.end() - 111, whole.end());
    EXPECT_EQ(tail, stop);
    EXPECT_LT(line.times.back(), 1500000);
}

} // namespace
