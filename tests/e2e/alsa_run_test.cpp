// The `alsa` target where there is no sequencer, as on this machine and CI's: what can be told
// without one. What it plays is judged on a real kernel, in scripts/vm-test.
#include "player_run.h"
#include "song_builder.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each target is tried in a run of its own, which must end with status 1 and exactly one line on
// standard error. The first three are refused for their wording or for virtual time, so they read
// the same on a machine with or without a sequencer.
TEST(AlsaRun, TargetsThatCannotBeUsedStopTheStartWithOneLine) {
    const bool sequencer = access("/dev/snd/seq", F_OK) == 0;
    const struct {
        std::vector<std::string> args;
        std::string line;
        bool needs_no_sequencer;
    } cases[] = {
        {{"--com1", "alsa:"}, "varnolo: --com1: alsa: needs CLIENT:PORT\n", false},
        {{"-d", "alsa:14"},
         "varnolo: --device: 'alsa:14': name a port as alsa:CLIENT:PORT (aplaymidi -l lists "
         "them)\n",
         false},
        {{"--virtual", "-d", "alsa:14:0"},
         "varnolo: --device: 'alsa:14:0' plays in real time; in virtual time use wav:FILE\n",
         false},
        {{"-d", "alsa:14:0"},
         "varnolo: --device: 'alsa:14:0': there is no ALSA sequencer here (no /dev/snd/seq: the "
         "snd-seq kernel module is not loaded)\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The message about a missing /dev/snd/seq can only appear where that node is absent, so
        // this case is skipped elsewhere.
        if (c.needs_no_sequencer && sequencer) continue;
        const std::string dir = scratch_dir();
        song_builder().end().write(dir + "/song.mid");
        std::vector<std::string> args = c.args;
        args.push_back("-p");
        args.push_back("song.mid");
        // The clock is real by default here, so `alsa:14:0` gets past the virtual-time refusal and
        // reaches the check for a sequencer; the `--virtual` case shows the option winning over
        // VARNOLO_CLOCK.
        const auto result = run_player(dir, args,
                                       {{"VARNOLO_CLOCK", "real"},
                                        {"VARNOLO_VIDEO", "none"},
                                        {"VARNOLO_COM2", "null"},
                                        {"VARNOLO_KEYS", "end F9 y"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.line);
    }
}

TEST(AlsaRun, WithoutASequencerTheListingHasNoSequencerPorts) {
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    const std::string dir = scratch_dir();
    const auto result = run_player(dir, {"--list-devices"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("ALSA sequencer ports"), std::string::npos) << result.out;
    // This heading must still be there, or an empty listing would pass the check above.
    EXPECT_NE(result.out.find("Raw MIDI devices:"), std::string::npos) << result.out;
}

} // namespace
