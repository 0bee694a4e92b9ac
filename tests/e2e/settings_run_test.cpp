// The wiring of what the settings parse gives, through the player itself: a bad setting, no key
// source at all, help and version, a window that cannot open.
#include "host/run/settings.h"
#include "player_run.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(Settings, ABadSettingStopsThePlayerWithOneLineAndNothingOnStandardOutput) {
    struct run_case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        const char* err_start;
    };
    const std::string dir = scratch_dir();
    std::ofstream(dir + "/plain.txt") << "a regular file";
    EXPECT_EQ(mkfifo((dir + "/fifo.sf2").c_str(), 0600), 0);
    const run_case cases[] = {
        {{"song.mid"}, {{"VARNOLO_CLOCK", "fast"}}, 1, "varnolo: VARNOLO_CLOCK: "},
        {{"song.mid"}, {{"VARNOLO_COM2", "/nonexistent/ttyS9"}}, 1, "varnolo: VARNOLO_COM2: "},
        {{"--com1", dir + "/plain.txt", "song.mid"}, {}, 1, "varnolo: --com1: "},
        {{"--com1=wav:" + dir + "/a.wav", "song.mid"},
         {{"VARNOLO_SOUNDFONT", dir + "/missing.sf2"}},
         1,
         "varnolo: VARNOLO_SOUNDFONT: "},
        {{"--soundfont", dir + "/plain.txt", "-o", dir + "/a.wav", "song.mid"},
         {},
         1,
         "varnolo: --soundfont: "},
        {{"--nope", "song.mid"},
         {},
         2,
         "varnolo: unrecognized option '--nope'\nTry 'varnolo --help'"},
        // A named pipe as the SoundFont: refused at once instead of waiting for a writer.
        {{"--soundfont", dir + "/fifo.sf2", "-o", dir + "/a.wav", "song.mid"},
         {},
         1,
         "varnolo: --soundfont: SoundFont "},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.err_start);
        const player_result run = run_player(dir, c.args, c.env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1)
            << run.err;
    }
    // The regular file given as a device is left as it was.
    EXPECT_EQ(read_text(dir + "/plain.txt"), "a regular file");
}

TEST(Settings, WithNoKeySourceAtAllTheMessageBlamesNoSetting) {
    const std::string dir = scratch_dir();
    std::ofstream(dir + "/song.mid", std::ios::binary)
        << std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26);
    // Real time, standard input no terminal, no window, no script.
    const player_result run = run_player(dir, {"song.mid"}, {{"VARNOLO_CLOCK", "real"}});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "varnolo: no key can come (no window, no terminal on standard input, no "
                       "key script); ending the run\n");
}

TEST(Settings, HelpAndVersionAnswerOnStandardOutput) {
    const std::string dir = scratch_dir();
    const player_result help = run_player(dir, {"--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text());
    EXPECT_EQ(help.err, "");
    const player_result version = run_player(dir, {"-V"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("varnolo ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(Settings, AWindowAskedForThatCannotOpenIsAnError) {
    const std::string dir = scratch_dir();
    const player_result run =
        run_player(dir, {"song.mid"},
                   {{"VARNOLO_VIDEO", "sdl"},
                    {"SDL_VIDEODRIVER", "x11"},
                    {"DISPLAY", ":31999"},
                    // The system's D-Bus library keeps a block when SDL's start fails.
                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("varnolo: VARNOLO_VIDEO: ", 0), 0u) << run.err;
}

} // namespace
