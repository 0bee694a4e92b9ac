// The varnolo-merge tool run as a user would run it, and a merged song played by the player.
#include "host/songs/song_merge.h"
#include "merge_cases.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The varnolo-merge tool run as a user would run it.
player_result run_merge(const std::string& dir, const std::vector<std::string>& args) {
    const std::string out_path = dir + "/tool-out.txt", err_path = dir + "/tool-err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
            !freopen(err_path.c_str(), "wb", stderr))
            _exit(127);
        std::vector<std::string> copies(args);
        std::string exe = VARNOLO_MERGE_EXE;
        std::vector<char*> argv = {exe.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_text(out_path),
            read_text(err_path)};
}

size_t line_count(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MergeTool, WritesTheMergedFile) {
    const std::string dir = scratch_dir();
    const merge_case c = merge_cases()[0];
    song_builder::write_bytes(dir + "/in.mid", c.file);
    const auto r = run_merge(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string written = read_text(dir + "/out.mid");
    EXPECT_EQ(bytes(written.begin(), written.end()), format0(c.expected_track));

    // In place: the input is read whole before the output is written.
    EXPECT_EQ(run_merge(dir, {"--", "in.mid", "in.mid"}).status, 0);
    EXPECT_EQ(read_text(dir + "/in.mid"), written);
}

TEST(MergeTool, AnswersHelpAndVersionAndRefusesBadUsage) {
    const std::string dir = scratch_dir();
    for (const char* help : {"--help", "-h"}) {
        const auto r = run_merge(dir, {help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: varnolo-merge IN OUT\n", 0), 0u) << help;
        EXPECT_EQ(r.err, "") << help;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    }
    for (const char* version : {"--version", "-V"}) {
        const auto r = run_merge(dir, {version, "a.mid", "b.mid"});
        EXPECT_EQ(r.status, 0) << version;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("varnolo-merge [0-9]+\\.[0-9]+\n")))
            << r.out;
        EXPECT_EQ(r.err, "") << version;
    }
    const std::vector<std::vector<std::string>> bad = {
        {}, {"in.mid"}, {"a.mid", "b.mid", "c.mid"}, {"--bogus", "a.mid", "b.mid"}, {"-x"}};
    for (const auto& args : bad) {
        const auto r = run_merge(dir, args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count(r.err), 2u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.mid"));
}

TEST(MergeTool, NamesTheFileAndTheReasonOnFailure) {
    const std::string dir = scratch_dir();
    song_builder::write_bytes(dir + "/text.mid", {'h', 'e', 'l', 'l', 'o'});
    song_builder::write_bytes(dir + "/good.mid", merge_cases()[0].file);
    song_builder::write_bytes(dir + "/kept.mid", {1, 2, 3});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"text.mid", "kept.mid"}, "varnolo-merge: text.mid: not a Standard MIDI File\n"},
        {{"missing.mid", "kept.mid"}, "varnolo-merge: missing.mid: No such file or directory\n"},
        {{".", "kept.mid"}, "varnolo-merge: .: Is a directory\n"},
        {{"good.mid", "no/such/out.mid"},
         "varnolo-merge: no/such/out.mid: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_merge(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_text(dir + "/kept.mid"), std::string("\1\2\3")) << c.err;
    }
}

// Two tracks whose merge holds more than the player loads: 10000 steps of two notes, 1/32 s
// apart, 312.5 s in all. The merge is written (other programs read all of it), and the tool
// says where the player's 131072 bytes end the song: after 8190 whole steps (the 29 bytes of
// the headers and the tempo, then 16 bytes a step) and the delta time of the next, whose notes
// are cut, 8191 steps or 256.0 s in. The player then plays it to there.
TEST(MergeTool, AMergeOverThePlayersLimitIsSaidWithTheTimeOfTheCut) {
    const std::string dir = scratch_dir();
    song_builder first, second;
    first.tempo(0, 250000); // 240 beats a minute: 96 ticks a quarter second
    for (int i = 0; i < 10000; ++i) {
        first.event(12, {0x90, 60, 100}).event(0, {0x80, 60, 0});
        second.event(12, {0x91, 64, 90}).event(0, {0x81, 64, 0});
    }
    first.end(0);
    second.end(0);
    song_builder::write_bytes(dir + "/in.mid", song_builder::file_of(1, 96, {first, second}));
    const auto r = run_merge(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto size = std::filesystem::file_size(dir + "/out.mid");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.err, m,
        std::regex("varnolo-merge: out\\.mid: ([0-9]+) bytes; with --image=131072 the player "
                   "loads only the first 131072, so it stops at ([0-9.]+) s of the song's "
                   "([0-9.]+) s\n")))
        << r.err;
    EXPECT_EQ(std::stoul(m[1].str()), size);
    EXPECT_EQ(m[2].str(), "256.0");
    EXPECT_EQ(m[3].str(), "312.5");

    const auto played = run_player(dir, {"--image=131072", "-o", "line.txt", "out.mid"}, {});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(report_value(played.out, "Total Step"), 8191 * 12) << played.out;
    EXPECT_NE(played.out.find("Calc. Time   256.0"), std::string::npos) << played.out;
    // By default the player takes it whole.
    const auto whole = run_player(dir, {"-o", "line.txt", "out.mid"}, {});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(report_value(whole.out, "Total Step"), 10000 * 12) << whole.out;
}

// Two tracks on two channels, a quarter second apart: the merged file plays both; the file as
// it was plays only the first track, which is all the player reads of it.
TEST(MergePlayback, PlaysTheNotesOfBothTracks) {
    const std::string dir = scratch_dir();
    song_builder first, second;
    second.event(24, {0xC1, 0x05});
    for (int i = 0; i < 8; ++i) {
        first.event(i == 0 ? 0 : 24, {0x90, 60, 100}).event(24, {0x80, 60, 0});
        second.event(i == 0 ? 0 : 24, {0x91, uint8_t(64 + i), 90}).event(24, {0x81, 64, 0});
    }
    first.end(0);
    second.end(0);
    const bytes format1 = song_builder::file_of(1, 96, {first, second});
    bytes merged;
    std::string error;
    ASSERT_TRUE(merge_tracks(format1, merged, error)) << error;

    auto play = [&](const bytes& song) {
        song_builder::write_bytes(dir + "/song.mid", song);
        const auto r =
            run_player(dir, {"song.mid"},
                       {{"VARNOLO_KEYS", "F10 +5s F9 y"}, {"VARNOLO_COM1", "capture:line.txt"}});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_messages(read_capture(dir + "/line.txt"));
    };
    const auto all = play(merged);
    const auto ons0 = note_ons(all, 0), ons1 = note_ons(all, 1);
    ASSERT_EQ(ons0.size(), 8u);
    ASSERT_EQ(ons1.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ons0[i].data1, 60);
        EXPECT_EQ(ons1[i].data1, 64 + i);
        EXPECT_EQ(ons1[i].data2, 90);
        // 96 ticks a second at the starting tempo: the second track's note 24 ticks later.
        const auto apart_us = int64_t(ons1[i].time_us) - int64_t(ons0[i].time_us);
        EXPECT_NEAR(apart_us, 250000, 5000) << i;
    }
    bool program_sent = false;
    for (const auto& m : all) program_sent = program_sent || (m.status == 0xC1 && m.data1 == 5);
    EXPECT_TRUE(program_sent);

    const auto unmerged = play(format1);
    EXPECT_EQ(note_ons(unmerged, 0).size(), 8u);
    EXPECT_TRUE(note_ons(unmerged, 1).empty());
}

} // namespace
