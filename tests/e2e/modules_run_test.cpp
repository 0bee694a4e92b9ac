// The window and the instrument as modules loaded on use, in runs of the player: the program
// links neither SDL nor FluidSynth, a run that needs neither goes without the modules, a run
// that needs one it cannot load says which setting needed it and why, and a library a module
// needs that is missing is named.
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(Modules, TheProgramLinksNeitherSdlNorFluidSynth) {
    const std::string dir = scratch_dir();
    // What the dynamic loader would load at the start, as ldd lists it.
    const auto listed = run_player(dir, {}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_NE(listed.out.find("libc.so"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("libSDL2"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("libfluidsynth"), std::string::npos) << listed.out;
}

// The program copied into a folder of its own, away from the modules built beside it.
class ProgramAlone : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* file : {VARNOLO_WINDOW_MODULE, VARNOLO_INSTRUMENT_MODULE})
            if (std::filesystem::exists(std::string(VARNOLO_MODULE_DIR) + "/" + file))
                GTEST_SKIP() << "the modules are installed, so a copy of the program finds them";
        dir = scratch_dir();
        exe = dir + "/varnolo";
        std::filesystem::copy_file(VARNOLO_EXE, exe);
        song_builder song;
        song.event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x40}).end(0);
        song.write(dir + "/song.mid");
    }
    player_result play(const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& keys) {
        auto all = env;
        all.emplace_back("VARNOLO_KEYS", keys);
        return run_player(dir, {"song.mid"}, all, "", exe);
    }
    std::string dir, exe;
};

TEST_F(ProgramAlone, PlaysWhenNoPortOrWindowNeedsAModule) {
    // COM2 leads to the instrument, but the song plays through COM1: COM2 is never opened.
    const auto r = play({{"VARNOLO_CLOCK", "real"},
                         {"VARNOLO_COM1", "capture:line.txt"},
                         {"VARNOLO_COM2", "synth"}},
                        "F10 +700ms F9 y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_text(dir + "/line.txt").find(" 90\n"), std::string::npos);
}

TEST_F(ProgramAlone, ASettingThatNeedsAMissingModuleSaysSo) {
    struct case_ {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string module; // the file of the module that cannot be loaded
        std::string fake;   // what stands in its place beside the program, or nothing
        std::string message_start;
    };
    const case_ cases[] = {
        {"synth",
         {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_COM1", "synth"}},
         VARNOLO_INSTRUMENT_MODULE,
         "",
         "varnolo: VARNOLO_COM1: the instrument module cannot be loaded: no "},
        {"wav",
         {{"VARNOLO_COM2", "wav:out.wav"}},
         VARNOLO_INSTRUMENT_MODULE,
         "",
         "varnolo: VARNOLO_COM2: the instrument module cannot be loaded: no "},
        {"window",
         {{"VARNOLO_VIDEO", "sdl"}, {"DISPLAY", ":99"}},
         VARNOLO_WINDOW_MODULE,
         "",
         "varnolo: VARNOLO_VIDEO: the window module cannot be loaded: no "},
        {"not a library",
         {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_COM1", "synth"}},
         VARNOLO_INSTRUMENT_MODULE,
         "not a library",
         "varnolo: VARNOLO_COM1: the instrument module cannot be loaded: " + dir + "/"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string beside = dir + "/" + c.module;
        std::filesystem::remove(beside);
        if (!c.fake.empty()) std::ofstream(beside) << c.fake;
        const auto r = play(c.env, "F9 y");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.module), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.wav"));
}

// The window's module is there but a library it needs is not, as on a system without SDL: the
// library is named, and with no terminal to show the panel instead the run does not start.
TEST_F(ProgramAlone, AWindowWhoseLibraryIsMissingSaysWhichAndNothingElseCanShowThePanel) {
    std::filesystem::copy_file(VARNOLO_NEEDS_ABSENT_MODULE, dir + "/" + VARNOLO_WINDOW_MODULE);
    const std::string missing = "the window needs libvarnolo-absent.so, which is not installed";
    struct case_ {
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
    };
    const case_ cases[] = {
        // Asked for: refused.
        {{{"VARNOLO_VIDEO", "sdl"}, {"DISPLAY", ":99"}},
         "varnolo: VARNOLO_VIDEO: " + missing + "\n"},
        // By default, where there is a display: no terminal on standard output stands in.
        {{{"VARNOLO_VIDEO", ""}, {"DISPLAY", ":99"}, {"VARNOLO_CLOCK", "real"}},
         "varnolo: VARNOLO_VIDEO: no window (" + missing +
             "), and no panel in the terminal (standard output is not a terminal)\n"},
    };
    for (const case_& c : cases) {
        auto env = c.env;
        env.emplace_back("VARNOLO_COM1", "capture:line.txt");
        const auto r = play(env, "F9 y");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
