// The listener's settings in runs of the player in virtual time, as the capture of the line
// shows them: the speed, the transpose, the Master Volume, the reset before the song, and the
// whole song beyond the program's own image.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using bytes = std::vector<uint8_t>;

// Plays `song` at once into a capture, with these arguments before it and these variables (a key
// script among them); the bytes of the line.
struct capture_run {
    player_result result;
    std::vector<line_byte> line;
};
capture_run play_captured(const song_builder& song, std::vector<std::string> args,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string dir = scratch_dir();
    song.write(dir + "/song.mid");
    args.insert(args.begin(), "-p");
    args.push_back("song.mid");
    auto variables = env;
    variables.push_back({"VARNOLO_COM1", "capture:line.txt"});
    capture_run run;
    run.result = run_player(dir, args, variables);
    run.line = read_capture(dir + "/line.txt");
    return run;
}

// The line up to the stop's reset, which every run ends with.
std::vector<line_byte> song_part(const std::vector<line_byte>& line) {
    const size_t stop = stop_sequence_bytes().size();
    std::vector<line_byte> part = line;
    part.resize(line.size() >= stop ? line.size() - stop : 0);
    return part;
}

// Where `needle` begins in the byte values, or npos.
size_t find_bytes(const std::vector<line_byte>& line, const bytes& needle, size_t from = 0) {
    const bytes values = byte_values(line);
    auto it = std::search(values.begin() + static_cast<std::ptrdiff_t>(from), values.end(),
                          needle.begin(), needle.end());
    return it == values.end() ? std::string::npos : size_t(it - values.begin());
}

// Four notes a second apart (96 ticks at 60 beats a minute), on channel 1.
song_builder four_notes() {
    song_builder song;
    for (uint8_t key : {60, 62, 64, 65}) song.event(0, {0x90, key, 100}).event(96, {0x80, key, 0});
    return song.end(0);
}

// A coarse time base at the start's 60 beats a minute, at a quarter of the speed, asks for a
// timer slower than its slowest rate: the song still plays four times as slow.
TEST(ListenerRun, AQuarterOfTheSpeedIsAsSlowOnACoarseTimeBase) {
    song_builder song;
    song.division = 48;
    song.event(0, {0x90, 60, 100}).event(48, {0x80, 60, 0}).event(48, {0x90, 62, 100});
    song.end(48);
    const capture_run slow = play_captured(song, {"--speed=0.25"});
    ASSERT_EQ(slow.result.status, 0) << slow.result.err;
    const size_t first = find_bytes(slow.line, {0x90, 60, 100});
    const size_t second = find_bytes(slow.line, {0x90, 62, 100});
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Two quarters at 60 beats a minute, four times as slow: 8 s.
    EXPECT_NEAR(double(slow.line[second].time_us - slow.line[first].time_us), 8e6, 2e4);
}

TEST(ListenerRun, TwiceTheSpeedHalvesTheTimeBetweenEventsButNotBetweenBytes) {
    const capture_run plain = play_captured(four_notes(), {});
    const capture_run fast = play_captured(four_notes(), {"--speed=2"});
    const capture_run percent = play_captured(four_notes(), {"--speed=200%"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    ASSERT_EQ(fast.result.status, 0) << fast.result.err;
    // The same bytes, only sooner; a percentage says the same as a factor.
    EXPECT_EQ(byte_values(fast.line), byte_values(plain.line));
    EXPECT_EQ(byte_values(percent.line), byte_values(fast.line));
    for (size_t i = 0; i < fast.line.size(); ++i)
        EXPECT_EQ(percent.line[i].time_us, fast.line[i].time_us);
    const auto plain_notes = read_messages(song_part(plain.line));
    const auto fast_notes = read_messages(song_part(fast.line));
    ASSERT_EQ(plain_notes.size(), 8u);
    ASSERT_EQ(fast_notes.size(), 8u);
    for (size_t i = 1; i < plain_notes.size(); ++i) {
        const double plain_gap = double(plain_notes[i].time_us - plain_notes[i - 1].time_us);
        const double fast_gap = double(fast_notes[i].time_us - fast_notes[i - 1].time_us);
        // One timer interrupt either way: about 10 ms at 60 beats a minute and 96 ticks.
        if (plain_gap > 100000) {
            EXPECT_NEAR(fast_gap, plain_gap / 2, 11000) << i;
        }
    }
    // Each byte still takes 10 bits at 38400 bit/s: the bytes of a message 260 or 261 us apart.
    for (size_t i = 1; i < fast.line.size(); ++i) {
        const uint64_t gap = fast.line[i].time_us - fast.line[i - 1].time_us;
        if (gap < 1000) {
            EXPECT_TRUE(gap == 260 || gap == 261) << i << ": " << gap;
        }
    }
    // The report's tempo is the song's own.
    EXPECT_EQ(report_value(fast.result.out, "Tempo"), report_value(plain.result.out, "Tempo"));
    EXPECT_EQ(report_value(fast.result.out, "Total Step"), 4 * 96);
}

TEST(ListenerRun, HalfTheSpeedKeysTheSameBytesAtTwiceTheTimes) {
    const capture_run plain = play_captured(four_notes(), {});
    const capture_run slow = play_captured(four_notes(), {}, {{"VARNOLO_SPEED", "0.5"}});
    ASSERT_EQ(slow.result.status, 0) << slow.result.err;
    EXPECT_EQ(byte_values(slow.line), byte_values(plain.line));
    const auto a = read_messages(song_part(plain.line)), b = read_messages(song_part(slow.line));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NEAR(double(b.back().time_us - b.front().time_us),
                2.0 * double(a.back().time_us - a.front().time_us), 25000);
}

TEST(ListenerRun, TransposeMovesExactlyTheKeysOfTheNonRhythmChannels) {
    song_builder song;
    // Part 2 made a rhythm part by GS: channel 2 is not moved; part 3 is made one and then not.
    song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x01, 0x18, 0xF7});
    song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x13, 0x15, 0x02, 0x17, 0xF7});
    song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x13, 0x15, 0x00, 0x19, 0xF7});
    song.event(0, {0xB0, 7, 90})    // a controller is not a key
        .event(0, {0x90, 60, 100})  // channel 1: moved
        .event(0, {0x99, 36, 100})  // channel 10: not
        .event(0, {0x91, 38, 100})  // channel 2, a rhythm part: not
        .event(0, {0x92, 50, 100})  // channel 3, a rhythm part no more: moved
        .event(0, {0xA0, 60, 30})   // pressure on the sounding note: moved with it
        .event(0, {0x90, 126, 100}) // moved past 127: not sent
        .event(10, {0x80, 126, 0})  // ... nor its Note Off
        .event(0, {0x80, 60, 0})
        .event(0, {0x89, 36, 0})
        .event(0, {0x81, 38, 0})
        .event(0, {0x92, 50, 0}) // a Note On of velocity 0 ends the note too
        .end(0);
    const capture_run run = play_captured(song, {"--transpose=3"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<bytes> got;
    for (const channel_message& m : read_messages(song_part(run.line)))
        got.push_back({m.status, m.data1, m.data2});
    const std::vector<bytes> expected = {
        {0xB0, 7, 90},  {0x90, 63, 100}, {0x99, 36, 100}, {0x91, 38, 100}, {0x92, 53, 100},
        {0xA0, 63, 30}, {0x80, 63, 0},   {0x89, 36, 0},   {0x81, 38, 0},   {0x92, 53, 0}};
    EXPECT_EQ(got, expected);
    // Without the option the same song keeps every key, the out-of-range one included.
    const capture_run plain = play_captured(song, {});
    EXPECT_NE(find_bytes(plain.line, {0x7E, 0x64}), std::string::npos);
}

TEST(ListenerRun, AChangeOfTransposeWhileANoteSoundsEndsItWithItsOwnKey) {
    song_builder song;
    song.event(0, {0x90, 60, 100})
        .event(96, {0x90, 62, 100}) // after the change, at 1 s
        .event(96, {0x80, 60, 0})   // started before the change
        .event(0, {0x80, 62, 0})
        .end(0);
    const capture_run run =
        play_captured(song, {"--transpose=-2"}, {{"VARNOLO_KEYS", "+500ms transpose:5"}});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<bytes> got;
    for (const channel_message& m : read_messages(song_part(run.line)))
        got.push_back({m.status, m.data1, m.data2});
    const std::vector<bytes> expected = {
        {0x90, 58, 100}, {0x90, 67, 100}, {0x80, 58, 0}, {0x80, 67, 0}};
    EXPECT_EQ(got, expected);
}

TEST(ListenerRun, TheMasterVolumeComesFirstAndAgainAtEachChange) {
    const capture_run run =
        play_captured(four_notes(), {"--volume=50"}, {{"VARNOLO_KEYS", "+1500ms volume:80"}});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // 50 % of 16383 is 8191: 7F low, 3F high; 80 % is 13106: 32 low, 66 high.
    const bytes half = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x3F, 0xF7};
    const bytes most = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x32, 0x66, 0xF7};
    EXPECT_EQ(find_bytes(run.line, half), 0u);
    const size_t again = find_bytes(run.line, most);
    ASSERT_NE(again, std::string::npos);
    EXPECT_NEAR(double(run.line[again].time_us), 1.5e6, 20000);
    // Then the song's next message, the Note Off at 2 s, goes out with its status.
    EXPECT_EQ(run.line[again + 8].value, 0x80);
    // Without the option nothing is added: the two messages are all the difference.
    const capture_run plain = play_captured(four_notes(), {});
    EXPECT_EQ(find_bytes(plain.line, {0xF0, 0x7F, 0x7F, 0x04, 0x01}), std::string::npos);
    bytes without = byte_values(run.line);
    without.erase(without.begin() + std::ptrdiff_t(again),
                  without.begin() + std::ptrdiff_t(again + 8));
    without.erase(without.begin(), without.begin() + 8);
    EXPECT_EQ(without, byte_values(plain.line));
}

TEST(ListenerRun, TheSongsOwnResetIsFollowedByTheMasterVolumeAgain) {
    const bytes gs_reset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    song_builder song;
    song.sysex(0, gs_reset).event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end(0);
    const capture_run run = play_captured(song, {"--volume=100"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const bytes full = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7};
    bytes expected = full;
    expected.push_back(0xF0);
    expected.insert(expected.end(), gs_reset.begin(), gs_reset.end());
    expected.insert(expected.end(), full.begin(), full.end());
    expected.insert(expected.end(), {0x90, 60, 100});
    const bytes values = byte_values(run.line);
    EXPECT_EQ(bytes(values.begin(), values.begin() + std::ptrdiff_t(expected.size())), expected);
    // Without a volume the reset goes out alone.
    const capture_run plain = play_captured(song, {});
    EXPECT_EQ(find_bytes(plain.line, {0xF0, 0x7F}), std::string::npos);
}

TEST(ListenerRun, TheResetComesFirstAndTheSongAfterItsWaitInItsOwnTime) {
    const capture_run plain = play_captured(four_notes(), {});
    struct reset_case {
        std::string option;
        bytes reset;
        uint64_t wait_us;
    };
    const reset_case cases[] = {
        {"--reset=gm", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 100000},
        {"--reset=gs", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 100000},
        {"--reset=xg", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 100000},
    };
    for (const reset_case& c : cases) {
        for (const std::string wait : {"", "250ms"}) {
            std::vector<std::string> args = {c.option};
            if (!wait.empty()) args.push_back("--reset-wait=" + wait);
            const capture_run run = play_captured(four_notes(), args);
            ASSERT_EQ(run.result.status, 0) << run.result.err;
            const uint64_t wait_us = wait.empty() ? c.wait_us : 250000;
            ASSERT_GT(run.line.size(), c.reset.size());
            EXPECT_EQ(find_bytes(run.line, c.reset), 0u) << c.option;
            const std::vector<line_byte> rest(run.line.begin() + std::ptrdiff_t(c.reset.size()),
                                              run.line.end());
            ASSERT_EQ(byte_values(rest), byte_values(plain.line)) << c.option;
            // The song starts after the wait, and keeps its own times from there.
            const uint64_t reset_end = run.line[c.reset.size() - 1].time_us;
            EXPECT_GE(rest.front().time_us, reset_end + wait_us) << c.option << " " << wait;
            EXPECT_LT(rest.front().time_us, reset_end + wait_us + 20000) << c.option;
            // The capture's times are whole microseconds: the shift may round either way.
            const double shift = double(rest.front().time_us - plain.line.front().time_us);
            for (size_t i = 0; i < rest.size(); ++i)
                EXPECT_NEAR(double(rest[i].time_us - plain.line[i].time_us), shift, 1.0)
                    << c.option << " " << i;
        }
    }
}

// A song of over 131072 bytes: a long run of text events, then a note and the end.
song_builder long_song(size_t text_events) {
    song_builder song;
    for (size_t i = 0; i < text_events; ++i) song.event(0, {0xFF, 0x01, 4, 'l', 'o', 'n', 'g'});
    return song.event(0, {0x90, 72, 100}).event(96, {0x80, 72, 0}).end(0);
}

TEST(ListenerRun, ASongLongerThanTheProgramsImagePlaysToItsEnd) {
    const song_builder song = long_song(30000); // 240000 bytes
    const capture_run whole = play_captured(song, {});
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    EXPECT_EQ(whole.result.err, "");
    EXPECT_EQ(report_value(whole.result.out, "Total Step"), 96);
    EXPECT_NE(find_bytes(whole.line, {0x90, 72, 100}), std::string::npos);
    // The program's own image cuts it, and says so.
    const capture_run cut = play_captured(song, {}, {{"VARNOLO_IMAGE", "131072"}});
    ASSERT_EQ(cut.result.status, 0) << cut.result.err;
    EXPECT_EQ(cut.result.err, "varnolo: song.mid: " + std::to_string(song.file().size()) +
                                  " bytes; only the first 131072 are loaded\n");
    EXPECT_EQ(find_bytes(cut.line, {0x90, 72, 100}), std::string::npos);
    EXPECT_EQ(report_value(cut.result.out, "Total Step"), 0);
}

TEST(ListenerRun, AMergedSongLongerThanTheProgramsImagePlaysToItsEnd) {
    const std::string dir = scratch_dir();
    song_builder first, second;
    for (int i = 0; i < 20000; ++i) first.event(0, {0xFF, 0x01, 4, 't', 'e', 'x', 't'});
    first.event(0, {0x90, 72, 100}).event(96, {0x80, 72, 0}).end(0);
    second.event(48, {0x91, 60, 100}).event(48, {0x81, 60, 0}).end(0);
    song_builder::write_bytes(dir + "/song.mid", song_builder::file_of(1, 96, {first, second}));
    const player_result whole = run_player(dir, {"--merge", "-o", "line.txt", "song.mid"}, {});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(report_value(whole.out, "Total Step"), 96);
    EXPECT_NE(find_bytes(read_capture(dir + "/line.txt"), {0x90, 72, 100}), std::string::npos);
    const player_result cut =
        run_player(dir, {"--merge", "--image=131072", "-o", "line.txt", "song.mid"}, {});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.err.find(" bytes; only the first 131072 are loaded\n"), std::string::npos)
        << cut.err;
    EXPECT_EQ(find_bytes(read_capture(dir + "/line.txt"), {0x90, 72, 100}), std::string::npos);
}

TEST(ListenerRun, ASongOfOver64MiBIsRefusedAndTheListGoesOn) {
    const std::string dir = scratch_dir();
    // Sparse: a song whose file is one byte past 64 MiB, the rest zeros.
    four_notes().write(dir + "/huge.mid");
    ASSERT_EQ(truncate((dir + "/huge.mid").c_str(), (64 << 20) + 1), 0);
    four_notes().write(dir + "/good.mid");
    const player_result run = run_player(dir, {"-o", "line.txt", "huge.mid", "good.mid"}, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "varnolo: huge.mid: 67108865 bytes, more than the 67108864 a song may have\n");
    EXPECT_EQ(report_value(run.out, "Total Step"), 4 * 96) << run.out;
    const player_result alone = run_player(dir, {"-o", "line.txt", "huge.mid"}, {});
    EXPECT_EQ(alone.status, 1);
}

TEST(ListenerRun, OutOfRangeValuesAreRefusedWithTheRange) {
    const std::string dir = scratch_dir();
    four_notes().write(dir + "/song.mid");
    struct refusal {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        std::string err;
    };
    const refusal cases[] = {
        {{"--speed=5"}, {}, 2, "--speed: '5' is not a factor from 0.25 to 4, or 25% to 400%"},
        {{},
         {{"VARNOLO_SPEED", "0.2"}},
         1,
         "VARNOLO_SPEED: '0.2' is not a factor from 0.25 to 4, or 25% to 400%"},
        {{"--transpose=25"},
         {},
         2,
         "--transpose: '25' is not a whole number of semitones from -24 to 24"},
        {{},
         {{"VARNOLO_TRANSPOSE", "x"}},
         1,
         "VARNOLO_TRANSPOSE: 'x' is not a whole number of semitones from -24 to 24"},
        {{"--volume=101"}, {}, 2, "--volume: '101' is not a percentage from 0 to 100"},
        {{},
         {{"VARNOLO_VOLUME", "-1"}},
         1,
         "VARNOLO_VOLUME: '-1' is not a percentage from 0 to 100"},
        {{"--reset=gx"}, {}, 2, "--reset: 'gx' is not none, gm, gs or xg"},
        {{},
         {{"VARNOLO_RESET_WAIT", "11s"}},
         1,
         "VARNOLO_RESET_WAIT: '11s' is not a duration up to 10s (50ms, 1s)"},
        {{"--image=1000"},
         {},
         2,
         "--image: '1000' is not whole, or a size in bytes from 16384 to 67108864 in steps of "
         "16384 (131072: the program's own)"},
        {{},
         {{"VARNOLO_KEYS", "volume:200"}},
         1,
         "VARNOLO_KEYS: bad volume 'volume:200' (a percentage from 0 to 100)"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        const player_result run = run_player(dir, args, c.env);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, "varnolo: " + c.err + "\n");
    }
}

} // namespace
