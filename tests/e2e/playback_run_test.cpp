// Songs played by the player itself: the capture and the report of a run, the second port, and
// a capture that cannot be created.
#include "line_model.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// The capture text the line model gives: the settings at power-on and while open, the bytes,
// the settings after the stop.
std::string capture_text(const line_model& model) {
    // Both ports show this first line from power-on, but the 38400 line appears only on a port
    // that was opened.
    std::string text = "# 2400 8N1 -DTR -RTS\n# 38400 8N1 DTR RTS\n";
    // Room for the longest entry: 20 digits, a space, two hex digits, the newline and the
    // terminating null make 25.
    char line[32];
    for (const auto& b : model.sent) {
        std::snprintf(line, sizeof line, "%llu %02X\n",
                      static_cast<unsigned long long>(units_to_us(b.start)), unsigned{b.value});
        text += line;
    }
    return text + "# 2400 8N1 DTR RTS\n";
}

TEST(PlaybackRun, APlayedSongIsCapturedAndReported) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    song.tempo(0, 500000).event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x40}).end(0);
    song.write(dir + "/song.mid");
    // The five seconds outlast the half-second song, so it ends by itself before F9 and y quit.
    const auto result = run_player(
        dir, {"song"},
        {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", "F10 +5s F9 y"}});
    ASSERT_EQ(result.status, 0) << result.err;
    // 500000 microseconds a beat is tempo 120, so 96 steps at time base 96 take 0.5 s. Play Time
    // covers the song, not the wait for F9, hence 0.
    EXPECT_EQ(result.out, "Now Loading...\n"
                          "Total Step  96 \n"
                          "Time base   96  \n"
                          "Tempo       120  \n"
                          "Calc. Time     0.5 \n"
                          "Play  Time     0 \n");
    line_model model(96, 1);
    // A first event at delta 0 falls on tick 1, so the one 96 ticks later is at 97.
    model.play({{1, {}, 120}, {1, {0x90, 0x3C, 0x64}}, {97, {0x80, 0x3C, 0x40}}});
    model.stop(0x80, 97);
    EXPECT_EQ(read_text(dir + "/line.txt"), capture_text(model));
}

TEST(PlaybackRun, TheSecondPortPlaysWhenSelected) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 48;
    song.event(3, {0xC1, 0x10}).end(0);
    song.write(dir + "/song.mid");
    const auto result = run_player(dir, {"song", "2"},
                                   {{"VARNOLO_COM1", "capture:" + dir + "/com1.txt"},
                                    {"VARNOLO_COM2", "capture:" + dir + "/com2.txt"},
                                    {"VARNOLO_KEYS", "F10 +2s F9 y"}});
    ASSERT_EQ(result.status, 0) << result.err;
    // An exact match: the unselected port was neither opened nor sent a byte.
    EXPECT_EQ(read_text(dir + "/com1.txt"), "# 2400 8N1 -DTR -RTS\n");
    line_model model(48, 1);
    // A first delta of 3 stays tick 3; only delta 0 moves to 1.
    model.play({{3, {0xC1, 0x10}}});
    model.stop(0, 3);
    EXPECT_EQ(read_text(dir + "/com2.txt"), capture_text(model));
}

TEST(PlaybackRun, ACaptureThatCannotBeCreatedStopsTheStart) {
    const std::string dir = scratch_dir();
    const auto result =
        run_player(dir, {"song"}, {{"VARNOLO_COM1", "capture:" + dir + "/missing/line.txt"}});
    // No song was written here, and a missing song also gives status 1. The message and the empty
    // output, without even "Now Loading...", show that the capture stopped the run first.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("VARNOLO_COM1"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

} // namespace
