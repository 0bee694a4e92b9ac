// The player as a command-line tool: the render against the same run made by hand, format 1
// songs, the errors a user can act on, and a built-in instrument started only where it is used.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <gtest/gtest.h>

namespace {

struct CommandLine : testing::Test {
    std::string dir = scratch_dir();

    // A short song of two notes and a tempo change.
    void write_song(const std::string& name) {
        song_builder song;
        song.division = 96;
        song.event(0, {0x90, 60, 100})
            .tempo(48, 400000)
            .event(48, {0x80, 60, 0})
            .event(0, {0x91, 64, 90})
            .event(96, {0x81, 64, 0})
            .end();
        song.write(dir + "/" + name);
    }

    // A format 1 song: a tempo track, then two tracks of one note each.
    void write_format1(const std::string& name) {
        song_builder tempo, first, second;
        tempo.tempo(0, 500000).end();
        first.event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
        second.event(48, {0x91, 64, 100}).event(96, {0x81, 64, 0}).end();
        std::ofstream(dir + "/" + name, std::ios::binary) << [&] {
            const auto bytes = song_builder::file_of(1, 96, {tempo, first, second});
            return std::string(bytes.begin(), bytes.end());
        }();
    }
};

TEST_F(CommandLine, RenderIsTheSameRunAsOneMadeByHand) {
    write_song("song.mid");
    const std::string by_hand_keys = "F10 end F9 y";
    for (const char* file : {"line.txt", "sound.wav"}) {
        SCOPED_TRACE(file);
        const bool wav = std::string(file).ends_with(".wav");
        const std::string target = (wav ? "wav:" : "capture:") + dir + "/hand-" + file;
        const player_result hand = run_player(
            dir, {"song.mid"}, {{"VARNOLO_COM1", target}, {"VARNOLO_KEYS", by_hand_keys}});
        ASSERT_EQ(hand.status, 0) << hand.err;
        // The render runs in real time's stead by itself, whatever the variables say.
        const player_result render =
            run_player(dir, {"--render", dir + "/" + file, "song.mid"},
                       {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_KEYS", "F1"}});
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.err, "");
        EXPECT_EQ(render.out, hand.out);
        EXPECT_NE(render.out.find("Total Step  192 "), std::string::npos) << render.out;
        const std::string rendered = read_text(dir + "/" + file);
        EXPECT_GT(rendered.size(), wav ? 44000u : 100u);
        EXPECT_TRUE(rendered == read_text(dir + "/hand-" + file)) << "the files differ";
    }
}

TEST_F(CommandLine, ASongThatNeverStopsEndsAtTheTimeLimit) {
    song_builder song;
    song.event(0, {0x90, 60, 100}).event(96 * 60 * 10, {0x80, 60, 0}).end(); // ten minutes
    song.write(dir + "/long.mid");
    const player_result run =
        run_player(dir, {"-o", dir + "/long.txt", "--max-time", "30s", "long.mid"}, {});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "varnolo: --max-time: the song still plays after 30s; ending the run\n");
    // Stopped on the way out, as F10 would, and the report printed.
    const auto line = read_capture(dir + "/long.txt");
    EXPECT_EQ(last_bytes(line, 112), stop_sequence_bytes());
    EXPECT_NE(run.out.find("Total Step"), std::string::npos) << run.out;
}

TEST_F(CommandLine, AFormat1SongPlaysItsFirstTrackAndSaysSoOrAllOfThemMerged) {
    write_format1("multi.mid");
    const player_result first = run_player(dir, {"-o", dir + "/first.txt", "multi"}, {});
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "varnolo: multi.mid: a format 1 song of 3 tracks; only its first track "
                         "plays (--merge plays them all)\n");
    // The tempo track has no notes: nothing but the stop sequence reaches the line.
    EXPECT_EQ(read_capture(dir + "/first.txt").size(), 112u);

    for (const auto& how : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--merge", "-o", dir + "/merged.txt", "multi"}, ""},
             {{"-o", dir + "/merged.txt", "multi"}, "1"}}) {
        const player_result merged = run_player(
            dir, how.first,
            how.second.empty()
                ? std::vector<std::pair<std::string, std::string>>{}
                : std::vector<std::pair<std::string, std::string>>{{"VARNOLO_MERGE", how.second}});
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.err, "");
        const auto messages = read_messages(read_capture(dir + "/merged.txt"));
        ASSERT_GE(messages.size(), 4u);
        const uint8_t expected[4][2] = {{0x90, 60}, {0x91, 64}, {0x80, 60}, {0x81, 64}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(messages[i].status, expected[i][0]) << i;
            EXPECT_EQ(messages[i].data1, expected[i][1]) << i;
        }
        // Half a beat apart at 120 beats a minute.
        EXPECT_NEAR(double(messages[1].time_us - messages[0].time_us), 250000, 1000);
    }
}

TEST_F(CommandLine, WhyASongDidNotLoadIsSaidOnStandardError) {
    std::ofstream(dir + "/text.mid") << "just some text, no MIDI here";
    std::ofstream(dir + "/header.mid", std::ios::binary)
        << std::string("MThd\0\0\0\6\0\0\0\1\0\x60XXXX", 18);
    std::filesystem::create_directory(dir + "/folder");
    struct load_case {
        const char* name;
        const char* err;
    };
    const load_case cases[] = {
        {"nothing", "varnolo: cannot open the song: no file 'nothing', 'nothing.mid' or "
                    "'nothing.std' (No such file or directory)\n"},
        {"text", "varnolo: text.mid: not a MIDI file (it does not begin with MThd)\n"},
        {"header", "varnolo: header.mid: no track chunk (MTrk) right after the MIDI header\n"},
        {"folder", "varnolo: cannot open the song: 'folder' (Is a directory), 'folder.mid' (No "
                   "such file or directory), 'folder.std' (No such file or directory)\n"},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        const player_result run = run_player(dir, {c.name}, {});
        EXPECT_EQ(run.status, 1);
        // The program's own message stays on standard output.
        EXPECT_EQ(run.out, "Now Loading...\nThis is not Format 0 MIDI File\n");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CommandLine, ASongOverTheImageSizeIsCutAndSaidSo) {
    song_builder song;
    song.event(0, {0x90, 60, 100});
    for (int i = 0; i < 70000; ++i) song.event(0, {0xB0, 7, 100});
    song.end().write(dir + "/big.mid");
    const auto size = std::filesystem::file_size(dir + "/big.mid");
    const player_result run = run_player(dir, {"big.mid"}, {{"VARNOLO_KEYS", "F9 y"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "varnolo: big.mid: " + std::to_string(size) +
                           " bytes; only the first 131072 are loaded\n");
}

// In real time, with the played port sent to nothing, the other port's built-in instrument
// never starts: a SoundFont that does not exist is never looked at.
TEST_F(CommandLine, AnInstrumentBehindAPortThatIsNeverOpenedStartsNothing) {
    write_song("song.mid");
    const player_result run = run_player(dir, {"song.mid"},
                                         {{"VARNOLO_CLOCK", "real"},
                                          {"VARNOLO_COM1", "capture:" + dir + "/line.txt"},
                                          {"VARNOLO_COM2", "synth"},
                                          {"VARNOLO_SOUNDFONT", dir + "/none.sf2"},
                                          {"VARNOLO_KEYS", "F10 end F9 y"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Played through the second port, the same SoundFont stops the start.
    const player_result second = run_player(dir, {"song.mid", "2"},
                                            {{"VARNOLO_CLOCK", "real"},
                                             {"VARNOLO_COM2", "synth"},
                                             {"VARNOLO_SOUNDFONT", dir + "/none.sf2"},
                                             {"VARNOLO_KEYS", "F9 y"}});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err.rfind("varnolo: VARNOLO_SOUNDFONT: ", 0), 0u) << second.err;
}

} // namespace
