// The run sequence through the player itself: its start-up paths as a user meets them.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Runs of the real player. The key script quits at once (F9, then y) once the console runs.
class Player : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();
    void TearDown() override { std::filesystem::remove_all(dir); }

    player_result run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_player(
            dir, args, {{"VARNOLO_KEYS", "F9 y"}, {"VARNOLO_SNAPSHOT", dir + "/last.pbm"}}, input);
    }
    void write_song(const std::string& name, uint16_t division) {
        song_builder song;
        song.division = division;
        song.event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end().write(dir + "/" + name);
    }
    bool graphics_entered() const { return std::filesystem::exists(dir + "/last.pbm"); }
};

const char* const report_480 = "Total Step  0 \nTime base   480  \nTempo       120  \n"
                               "Calc. Time     0.0 \nPlay  Time     0 \n";

TEST_F(Player, WithNoArgumentItAsksForTheNameAndLoadsTheTypedOne) {
    write_song("song.mid", 480);
    for (const std::string input : {"song\n", "song", "song\nsecond line\n"}) {
        SCOPED_TRACE(input);
        const auto result = run({}, input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string("Please input file name\nNow Loading...\n") + report_480);
    }
}

TEST_F(Player, QuittingWithoutPlaybackReportsTheHeaderTimeBase) {
    write_song("tune.mid", 480);
    const auto result = run({"tune", "2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("Now Loading...\n") + report_480);
    EXPECT_TRUE(graphics_entered());
}

TEST_F(Player, ThePortSelectorPicksTheLineThatPlaysAndPlayTimeSpansMidnight) {
    // One second at the 60 beats per minute of a playback start.
    song_builder song;
    song.division = 480;
    song.event(0, {0x90, 60, 100}).event(480, {0x80, 60, 0}).end().write(dir + "/tune.mid");
    struct line_case {
        std::vector<std::string> args;
        const char* playing_log;
        const char* silent_log;
    };
    const line_case cases[] = {
        {{"tune", "2"}, "com2.txt", "com1.txt"},
        {{"tune", "02"}, "com2.txt", "com1.txt"}, // digits, read as the program reads them
        {{"tune", "1"}, "com1.txt", "com2.txt"},
        {{"tune"}, "com1.txt", "com2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        // Playback starts a moment before midnight and stops by itself a second later.
        const auto result = run_player(dir, c.args,
                                       {{"VARNOLO_COM1", "capture:com1.txt"},
                                        {"VARNOLO_COM2", "capture:com2.txt"},
                                        {"VARNOLO_RTC", "23:59:59"},
                                        {"VARNOLO_KEYS", "F10 +3s F9 y"}});
        EXPECT_EQ(result.status, 0);
        const auto played = byte_values(read_capture(dir + "/" + c.playing_log));
        ASSERT_GE(played.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + 3),
                  (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
        EXPECT_TRUE(read_capture(dir + "/" + c.silent_log).empty());
        const auto last_line = result.out.substr(result.out.rfind("Play  Time"));
        EXPECT_TRUE(last_line == "Play  Time     1 \n" || last_line == "Play  Time     2 \n")
            << last_line;
    }
}

TEST_F(Player, ARunThatEndsWhileASongPlaysStillStopsIt) {
    // The script is used up two seconds into a song of a minute: the run ends with status 3,
    // and the song is stopped on the way out as at F10.
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 60, 100}).event(96 * 60, {0x80, 60, 0}).end().write(dir + "/long.mid");
    const auto result = run_player(
        dir, {"long"}, {{"VARNOLO_COM1", "capture:line.txt"}, {"VARNOLO_KEYS", "F10 +2s"}});
    EXPECT_EQ(result.status, 3);
    // The run did play: its report is printed as a quit's would be.
    EXPECT_EQ(result.out, "Now Loading...\nTotal Step  5760 \nTime base   96  \nTempo       60  \n"
                          "Calc. Time    60.0 \nPlay  Time     2 \n");
    const auto line = read_capture(dir + "/line.txt");
    ASSERT_EQ(line.size(), 3u + 112u);
    EXPECT_EQ(last_bytes(line, 112), stop_sequence_bytes());
    EXPECT_TRUE(read_text(dir + "/line.txt").ends_with("# 2400 8N1 DTR RTS\n"));
}

TEST_F(Player, ATimeLimitReachedWhileTheWayOutStopsTheSongLetsTheStopFinish) {
    // The script is used up 20 ms before the time limit while the song plays: the stop on the
    // way out (the reset messages, then a clock tick) runs past the limit and still finishes,
    // and the capture is closed with everything in it.
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 60, 100}).event(96 * 60, {0x80, 60, 0}).end().write(dir + "/long.mid");
    const auto result =
        run_player(dir, {"--max-time", "2s", "long"},
                   {{"VARNOLO_COM1", "capture:line.txt"}, {"VARNOLO_KEYS", "F10 +1980ms"}});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "varnolo: VARNOLO_KEYS: the key script is used up and the player is "
                          "waiting for a key\n");
    EXPECT_EQ(report_value(result.out, "Tempo"), 60); // the report is printed
    const auto line = read_capture(dir + "/line.txt");
    ASSERT_EQ(line.size(), 3u + 112u);
    EXPECT_EQ(last_bytes(line, 112), stop_sequence_bytes());
    EXPECT_GT(line.back().time_us, 2000000u) << "the stop did not reach the limit";
    EXPECT_TRUE(read_text(dir + "/line.txt").ends_with("# 2400 8N1 DTR RTS\n"));
}

TEST_F(Player, AnEmptyAnswerAtThePromptLoadsNothing) {
    write_song(".mid", 480);
    write_song(".std", 480);
    // An empty name is tried as it is, and the hidden files of the suffixes alone are no song.
    for (const std::string input : {"", "\n"}) {
        SCOPED_TRACE(input);
        const auto result = run({}, input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Please input file name\nNow Loading...\n"
                              "This is not Format 0 MIDI File\n");
    }
}

TEST_F(Player, SongsThatFailTheCheckEndWithStatusOne) {
    write_song("good", 480);
    auto bad_track = song_builder{}.end().file();
    bad_track[14] = 'X';
    song_builder::write_bytes(dir + "/bad_track", bad_track);
    song_builder::write_bytes(dir + "/not_midi", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    for (const char* name : {"missing", "bad_track", "not_midi"}) {
        SCOPED_TRACE(name);
        const auto result = run({name, "2"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Now Loading...\nThis is not Format 0 MIDI File\n");
        EXPECT_FALSE(graphics_entered());
    }
}

} // namespace
