// The player as a command-line tool: the render against the same run made by hand, format 1
// songs, the errors a user can act on, and a built-in instrument started only where it is used.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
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

    // A format 1 song: a first track (a tempo alone, or a note too), then two tracks of one
    // note each; the same tracks as the sequences of a format 2 song.
    void write_format1(const std::string& name, bool notes_first = false, uint16_t format = 1) {
        song_builder tempo, first, second;
        tempo.tempo(0, 500000);
        if (notes_first) tempo.event(0, {0x92, 67, 100}).event(24, {0x82, 67, 0});
        tempo.end();
        first.event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
        second.event(48, {0x91, 64, 100}).event(96, {0x81, 64, 0}).end();
        std::ofstream(dir + "/" + name, std::ios::binary) << [&] {
            const auto bytes = song_builder::file_of(format, 96, {tempo, first, second});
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

// A format 1 song whose first track holds no note (a tempo track) plays merged by default, and
// says so; one whose first track has notes plays that track alone, with the hint; --merge
// (VARNOLO_MERGE=1) and --no-merge (VARNOLO_MERGE=0) override both. A format 2 song, whose
// tracks are sequences of their own, plays its first alone whatever is asked, and says so.
TEST_F(CommandLine, AFormat1SongIsMergedWhenItsFirstTrackHoldsNoNote) {
    write_format1("tempo_first.mid");
    write_format1("notes_first.mid", true);
    write_format1("format_2.mid", true, 2);
    const std::string merged_line = ": a format 1 song of 3 tracks whose first holds no note; all "
                                    "of them play merged (--no-merge plays the first alone)\n";
    const std::string hint = ": a format 1 song of 3 tracks; only its first track plays (--merge "
                             "plays them all)\n";
    const std::string format_2 =
        ": a format 2 song of 3 tracks, each a sequence of its own; only the first plays\n";
    struct merge_case {
        const char* song;
        std::vector<std::string> options;
        const char* variable; // VARNOLO_MERGE, or none
        bool merged;
        std::string err;
    };
    const merge_case cases[] = {
        {"tempo_first.mid", {}, nullptr, true, merged_line},
        {"tempo_first.mid", {}, "auto", true, merged_line},
        {"notes_first.mid", {}, nullptr, false, hint},
        {"tempo_first.mid", {"--merge"}, nullptr, true, ""},
        {"notes_first.mid", {"--merge"}, nullptr, true, ""},
        {"notes_first.mid", {}, "1", true, ""},
        {"tempo_first.mid", {"--no-merge"}, nullptr, false, hint},
        {"tempo_first.mid", {}, "0", false, hint},
        {"notes_first.mid", {"--no-merge"}, "1", false, hint},
        {"format_2.mid", {}, nullptr, false, format_2},
        {"format_2.mid", {"--merge"}, nullptr, false, format_2},
    };
    for (const merge_case& c : cases) {
        std::string trace = c.song;
        for (const auto& o : c.options) trace += " " + o;
        SCOPED_TRACE(trace + (c.variable ? std::string(" VARNOLO_MERGE=") + c.variable : ""));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", dir + "/line.txt", c.song});
        std::vector<std::pair<std::string, std::string>> env;
        if (c.variable) env.push_back({"VARNOLO_MERGE", c.variable});
        const player_result run = run_player(dir, args, env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.err.empty() ? "" : "varnolo: " + std::string(c.song) + c.err);
        const auto messages = read_messages(read_capture(dir + "/line.txt"));
        std::vector<std::pair<uint8_t, uint8_t>> notes;
        for (const auto& m : messages)
            if ((m.status & 0xF0) == 0x90) notes.push_back({m.status, m.data1});
        if (!c.merged) {
            // The first track alone: its note, if it has one, and nothing of the others.
            const bool has_note = std::string(c.song) != "tempo_first.mid";
            EXPECT_EQ(notes, (has_note ? std::vector<std::pair<uint8_t, uint8_t>>{{0x92, 67}}
                                       : std::vector<std::pair<uint8_t, uint8_t>>{}));
            continue;
        }
        ASSERT_GE(messages.size(), 4u);
        EXPECT_TRUE(std::count(notes.begin(), notes.end(), std::pair<uint8_t, uint8_t>{0x90, 60}));
        EXPECT_TRUE(std::count(notes.begin(), notes.end(), std::pair<uint8_t, uint8_t>{0x91, 64}));
        const auto first = std::find_if(messages.begin(), messages.end(),
                                        [](const auto& m) { return m.status == 0x90; });
        const auto second = std::find_if(messages.begin(), messages.end(),
                                         [](const auto& m) { return m.status == 0x91; });
        ASSERT_TRUE(first != messages.end() && second != messages.end());
        // Half a beat apart at 120 beats a minute.
        EXPECT_NEAR(double(second->time_us - first->time_us), 250000, 1000);
    }
}

TEST_F(CommandLine, WhyASongDidNotLoadIsSaidOnStandardError) {
    std::ofstream(dir + "/text.mid") << "just some text, no MIDI here";
    std::ofstream(dir + "/header.mid", std::ios::binary)
        << std::string("MThd\0\0\0\6\0\0\0\1\0\x60XXXX", 18);
    std::filesystem::create_directory(dir + "/folder");
    std::filesystem::create_directory(dir + "/sub.mid");
    const std::string not_loaded = "Now Loading...\nThis is not Format 0 MIDI File\n";
    struct load_case {
        const char* name;
        std::string out;
        const char* err;
    };
    const load_case cases[] = {
        {"nothing", not_loaded,
         "varnolo: cannot open the song: no file 'nothing', 'nothing.mid' or "
         "'nothing.std' (No such file or directory)\n"},
        {"text", not_loaded, "varnolo: text.mid: not a MIDI file (it does not begin with MThd)\n"},
        {"header", not_loaded,
         "varnolo: header.mid: no track chunk (MTrk) right after the MIDI header\n"},
        // A folder stands for the songs in it, and this one holds none.
        {"folder", "",
         "varnolo: folder: no MIDI file (.mid, .midi, .smf, .kar, .std) in the folder\n"},
        // A folder among the names the program tries is no song.
        {"sub", not_loaded,
         "varnolo: cannot open the song: 'sub' (No such file or directory), 'sub.mid' (Is a "
         "directory), 'sub.std' (No such file or directory)\n"},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        const player_result run = run_player(dir, {c.name}, {});
        EXPECT_EQ(run.status, 1);
        // The program's own message stays on standard output.
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CommandLine, ASongOverTheProgramsOwnImageSizeIsCutAndSaidSo) {
    song_builder song;
    song.event(0, {0x90, 60, 100});
    for (int i = 0; i < 70000; ++i) song.event(0, {0xB0, 7, 100});
    song.end().write(dir + "/big.mid");
    const auto size = std::filesystem::file_size(dir + "/big.mid");
    const player_result run =
        run_player(dir, {"--image=131072", "big.mid"}, {{"VARNOLO_KEYS", "F9 y"}});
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
