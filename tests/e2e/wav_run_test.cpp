// Songs rendered to a wav file by the player: where the notes sound, a muted channel, two renders
// alike, the file complete however the run ends, a file that cannot be written in full and a
// SoundFont cut short.
#include "player_run.h"
#include "session_checks.h"
#include "song_builder.h"
#include "wav_check.h"
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <vector>

namespace {

// The player renders the two-note song (notes at 0.5 s and 2 s, the end at 3 s), and the stop
// sequence follows.
class WavRun : public WavBackend {
  protected:
    void SetUp() override {
        WavBackend::SetUp();
        two_note_song().write(dir + "/song.mid");
    }
    player_result play(const std::string& wav, const std::string& keys,
                       const std::string& clock = "virtual") {
        return run_player(dir, {"song"},
                          {{"VARNOLO_CLOCK", clock},
                           {"VARNOLO_COM1", "wav:" + dir + "/" + wav},
                           {"VARNOLO_KEYS", keys}});
    }
    // The file as read back, with its header checked against its length.
    std::vector<int16_t> valid_samples(const std::string& wav) {
        const std::string file = read_text(dir + "/" + wav);
        EXPECT_GE(file.size(), 44u + 4 * rate_hz); // at least the release second
        if (file.size() < 44) return {};
        EXPECT_EQ(u32_at(file, 4), file.size() - 8);
        EXPECT_EQ(u32_at(file, 40), file.size() - 44);
        return samples_of(file);
    }
};

TEST_F(WavRun, TheNotesSoundWhereTheSongPlaysThemAndNothingAfterTheStop) {
    const auto result = play("a.wav", "F10 +4s F9 y");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto s = valid_samples("a.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_LT(rms(s, 0, 490 * ms), 1);
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_LT(rms(s, 1800 * ms, 1990 * ms), 2);
    EXPECT_GT(rms(s, 2010 * ms, 2500 * ms), 300);
    EXPECT_LT(rms(s, 3500 * ms, 5 * units_per_second), 2);
}

// The built-in instrument obeys the Master Volume, which it gets before the song's first byte;
// at half the speed the notes come at twice their times and the song lasts twice as long.
TEST_F(WavRun, HalfTheVolumeIsQuieterAndHalfTheSpeedTwiceAsLong) {
    auto render = [&](const std::vector<std::string>& options, const std::string& wav) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", wav, "song"});
        const auto result = run_player(dir, args, {});
        EXPECT_EQ(result.status, 0) << result.err;
        return valid_samples(wav);
    };
    const auto plain = render({}, "plain.wav");
    const auto full = render({"--volume=100"}, "full.wav");
    const auto half = render({"--volume=50"}, "half.wav");
    const auto none = render({"--volume=0"}, "none.wav");
    const auto slow = render({"--speed=0.5"}, "slow.wav");
    ASSERT_GE(plain.size(), 2 * frame_of(3 * units_per_second));
    const double loud = rms(plain, 510 * ms, 1000 * ms);
    EXPECT_GT(loud, 300);
    EXPECT_NEAR(rms(full, 510 * ms, 1000 * ms), loud, 0.05 * loud);
    EXPECT_NEAR(rms(half, 510 * ms, 1000 * ms), loud / 2, 0.1 * loud);
    EXPECT_LT(rms(none, 0, 3 * units_per_second), 1);
    // The notes at 0.5 s and 2 s sound at 1 s and 4 s; the song ends at 6 s, not 3 s.
    ASSERT_GE(slow.size(), 2 * frame_of(6 * units_per_second));
    EXPECT_LT(rms(slow, 0, 990 * ms), 1);
    EXPECT_GT(rms(slow, 1010 * ms, 2000 * ms), 200);
    EXPECT_LT(rms(slow, 3600 * ms, 3990 * ms), 2);
    EXPECT_GT(rms(slow, 4010 * ms, 5000 * ms), 200);
    const double longer_s = double(slow.size() - plain.size()) / 2 / rate_hz;
    EXPECT_NEAR(longer_s, 3.0, 0.05);
}

TEST_F(WavRun, APauseIsSilenceEvenWithTheSustainPedalDown) {
    pedal_song().write(dir + "/pedal.mid");
    const auto result = run_player(dir, {"pedal"},
                                   {{"VARNOLO_CLOCK", "virtual"},
                                    {"VARNOLO_COM1", "wav:" + dir + "/pedal.wav"},
                                    {"VARNOLO_KEYS", "F10 +1s Pause +2s Pause +3s F9 y"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto s = samples_of(read_text(dir + "/pedal.wav"));
    ASSERT_GE(s.size(), 2 * frame_of(6 * units_per_second));
    EXPECT_GT(rms(s, 500 * ms, 1000 * ms), 300) << "the note held by the pedal";
    EXPECT_LT(rms(s, 1500 * ms, 2900 * ms), 2) << "the pause";
    EXPECT_GT(rms(s, 3600 * ms, 4000 * ms), 300) << "the second note after the resume";
}

TEST_F(WavRun, AMutedChannelAddsNoSound) {
    // Right selects strip 1, Tab mutes it.
    const auto result = play("muted.wav", "Right Tab F10 +4s F9 y");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto s = valid_samples("muted.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_LT(rms(s, 1800 * ms, 5 * units_per_second), 2);
}

TEST_F(WavRun, TwoRendersOfTheSameRunAreEqual) {
    ASSERT_EQ(play("1.wav", "F10 +4s F9 y").status, 0);
    ASSERT_EQ(play("2.wav", "F10 +4s F9 y").status, 0);
    const std::string first = read_text(dir + "/1.wav");
    EXPECT_GE(first.size(), 44u + 4 * 5 * rate_hz);
    EXPECT_TRUE(first == read_text(dir + "/2.wav")) << "two renders of one run differ";
}

TEST_F(WavRun, TheFileIsCompleteWhenTheKeyScriptRunsOut) {
    // No quit: once the song has stopped the script is used up and the player exits with 3.
    const auto result = play("stuck.wav", "F10 +4s");
    EXPECT_EQ(result.status, 3) << result.err;
    const auto s = valid_samples("stuck.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_GT(rms(s, 2010 * ms, 2500 * ms), 300);
}

// A start that fails before a song has loaded opens no output: a file already there is left as
// it was, and none is made.
TEST_F(WavRun, AStartThatFailsLeavesTheFileAsItWas) {
    struct start_case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const start_case cases[] = {
        {"the other port cannot open",
         {"song"},
         {{"VARNOLO_COM2", "capture:" + dir + "/no/such/line.txt"}}},
        {"the window cannot open",
         {"song"},
         {{"VARNOLO_VIDEO", "sdl"},
          {"SDL_VIDEODRIVER", "x11"},
          {"DISPLAY", ":31999"},
          // The system's D-Bus library keeps a block when SDL fails.
          {"ASAN_OPTIONS", "detect_leaks=0"}}},
        {"the song does not load", {"missing"}, {}},
        {"the song is no MIDI file", {"text.mid"}, {}},
    };
    std::ofstream(dir + "/text.mid") << "just text";
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool there : {true, false}) {
            const std::string path = dir + "/kept.wav";
            std::filesystem::remove(path);
            if (there) std::ofstream(path) << "a render from before";
            auto env = c.env;
            env.push_back({"VARNOLO_COM1", "wav:" + path});
            const auto result = run_player(dir, c.args, env);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(std::filesystem::exists(path), there);
            if (there) {
                EXPECT_EQ(read_text(path), "a render from before");
            }
        }
    }
}

TEST_F(WavRun, InRealTimeTheNotesSoundWhereTheSongPlaysThem) {
    const auto result = play("real.wav", "F10 +4s F9 y", "real");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto s = valid_samples("real.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    // The first key is typed within moments of the start.
    EXPECT_GT(rms(s, 700 * ms, 1000 * ms), 300);
    EXPECT_GT(rms(s, 2200 * ms, 2500 * ms), 300);
    EXPECT_LT(rms(s, 4000 * ms, 5 * units_per_second), 2);
}

// Where a write fails: a full device, or a file under a size limit (the player ignores
// SIGXFSZ, so the write that passes the limit fails with EFBIG). The limit falls inside a frame.
struct write_failure_case {
    const char* name;
    const char* file;  // empty: a file in the run's folder
    rlim_t size_limit; // 0: none
    const char* reason;
};
void PrintTo(const write_failure_case& c, std::ostream* os) {
    *os << c.name;
}

class WavWriteFailure : public WavRun, public testing::WithParamInterface<write_failure_case> {};

TEST_P(WavWriteFailure, IsSaidOnceEndsTheRunWithStatus4AndLeavesAValidFile) {
    const write_failure_case& c = GetParam();
    const std::string file = *c.file ? c.file : dir + "/cut.wav";
    const rlim_t limit = c.size_limit;
    const pid_t pid = start_player(
        dir, {"song"}, {{"VARNOLO_COM1", "wav:" + file}, {"VARNOLO_KEYS", "F10 +4s F9 y"}}, "",
        file_size_limit(limit));
    const auto result = wait_player(pid, dir);
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.err, "varnolo: VARNOLO_COM1: wav:" + file + ": " + c.reason + "\n");
    if (!limit) return;
    // What reached the file is whole frames, and the header says how many.
    const std::string wav = read_text(file);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_LE(wav.size(), limit);
    EXPECT_EQ((wav.size() - 44) % 4, 0u);
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(u32_at(wav, 40), wav.size() - 44);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavWriteFailure,
    testing::Values(write_failure_case{"FullDevice", "/dev/full", 0, "No space left on device"},
                    write_failure_case{"SizeLimit", "", 100001, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's shell limits the size of files (`ulimit -f`, in KiB) and the player renders past
// it: the render ends with status 4 and its one line, the report, an earlier file of the name
// as it was with no temporary file beside it, and a device on the other port put back as it
// was. Nothing is ignored by the test: the shell starts the player as it would.
TEST_F(WavRun, UnderAShellsFileSizeLimitARenderEndsWithStatus4AndPutsEverythingBack) {
    struct limit_case {
        const char* file;
        const char* target; // the setting's target as the message names it
    };
    for (const limit_case& c : {limit_case{"cut.wav", "wav:"}, limit_case{"cut.txt", "capture:"}}) {
        SCOPED_TRACE(c.file);
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const std::string device = ptsname(master);
        termios before{};
        ASSERT_EQ(tcgetattr(master, &before), 0);
        const std::string file = dir + "/" + c.file;
        const std::string earlier = "an earlier render\n";
        std::ofstream(file, std::ios::binary) << earlier;
        const pid_t pid = start_player(
            dir, {"-c", "ulimit -f 1; \"$PLAYER\" -o \"$OUT\" --com2 \"$DEVICE\" song"},
            {{"PLAYER", VARNOLO_EXE}, {"OUT", file}, {"DEVICE", device}}, "", nullptr, "/bin/bash");
        const auto result = wait_player(pid, dir);
        EXPECT_EQ(result.status, 4) << result.err;
        EXPECT_EQ(result.err,
                  "varnolo: --render: " + std::string(c.target) + file + ": File too large\n");
        EXPECT_NE(result.out.find("Total Step"), std::string::npos) << result.out;
        EXPECT_EQ(read_text(file), earlier);
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".varnolo-"), std::string::npos)
                << "a temporary file was left: " << entry.path();
        termios after{};
        ASSERT_EQ(tcgetattr(master, &after), 0);
        EXPECT_TRUE(after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                    after.c_cflag == before.c_cflag)
            << "the device was left as the run set it";
        close(master);
    }
}

TEST_F(WavRun, ASoundFontCutShortIsOneLineOfOurOwn) {
    // A SoundFont's head, and not the rest of it.
    const std::string cut = dir + "/cut.sf2";
    std::ofstream(cut, std::ios::binary) << read_text(soundfont).substr(0, 100000);
    const auto result = run_player(dir, {"song"},
                                   {{"VARNOLO_COM1", "wav:" + dir + "/a.wav"},
                                    {"VARNOLO_SOUNDFONT", cut},
                                    {"VARNOLO_KEYS", "F10 +1s F9 y"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varnolo: VARNOLO_COM1: SoundFont " + cut + ": cannot be loaded\n");
}

} // namespace
