// The terminal the player runs in goes away: a session closed under an interactive shell (the
// kernel's SIGHUP and the shell's), and a terminal that goes with no signal at all. Either way
// the run ends as a hang-up ends it, status 129, with the whole stop sequence at the far end of
// the serial cable and the device's settings put back.
#include "far_end.h"
#include "player_checks.h"
#include "player_run.h"
#include "pty_session.h"
#include "song_builder.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

// A long note: the song still plays when the terminal goes.
void write_long_note(const std::string& path) {
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 60, 100}).event(96 * 60, {0x80, 60, 0}).end();
    song.write(path);
}

// The user types the player's command at an interactive bash in a terminal, plays, and closes
// the terminal. The kernel hangs up bash, bash passes SIGHUP on to the player, and the kernel
// sends it another as bash ends.
TEST(HangUp, ClosingTheTerminalOfAnInteractiveShellEndsThePlayerAsOneHangUp) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    // The player outlives the shell: this process adopts it, to learn how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    far_end cable;
    const termios cable_before = cable.settings();
    pty_session terminal;
    ASSERT_TRUE(terminal.start(dir, {"bash", "--norc", "--noprofile", "-i"},
                               {{"PS1", "ready$ "},
                                {"PLAYER", VARNOLO_EXE},
                                {"VARNOLO_CLOCK", "real"},
                                {"VARNOLO_COM2", "null"}}));
    ASSERT_TRUE(terminal.wait_for_output("ready$ "));
    terminal.type("\"$PLAYER\" --video term -d " + cable.slave_path + " song.mid\r");
    ASSERT_TRUE(wait_until([&] { return !children_of(terminal.pid).empty(); }));
    const pid_t player = children_of(terminal.pid).front();
    ASSERT_TRUE(terminal.wait_for_output("\xe2\xa0")) << "the panel was not drawn";
    terminal.type("\x1b[21~"); // F10
    ASSERT_TRUE(wait_for_bytes(cable, 3)) << "the song did not start";
    terminal.hang_up();
    EXPECT_EQ(terminal.wait_status(), 1000 + SIGHUP) << "bash did not end on the hang-up";
    EXPECT_EQ(wait_status(player), 129); // a child of ours once bash has gone
    const std::vector<uint8_t> bytes = cable.all_received();
    ASSERT_GE(bytes.size(), 3u + 112u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
    EXPECT_TRUE(cable.settings_are(cable_before)) << "the device was left as the run set it";
}

// A terminal that goes away without a SIGHUP (its session's leader lives on, or it is no
// controlling terminal): reads give the end of input or EIO and poll says POLLHUP. That is a
// hang-up, at the prompt, in the panel and with keys alone; the player does not go on polling.
TEST(HangUp, ATerminalThatGoesWithoutASignalIsAHangUp) {
    struct gone_case {
        const char* name;
        const char* video;
        bool at_prompt; // no song named: the terminal goes while the player asks for one
    };
    for (const gone_case& c : {gone_case{"the panel in the terminal", "term", false},
                               gone_case{"keys from the terminal", "none", false},
                               gone_case{"at the name prompt", "none", true}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch_dir();
        write_long_note(dir + "/song.mid");
        far_end cable;
        pty_session terminal;
        std::vector<std::string> argv = {VARNOLO_EXE};
        std::vector<std::pair<std::string, std::string>> env = {{"VARNOLO_CLOCK", "real"},
                                                                {"VARNOLO_VIDEO", c.video},
                                                                {"VARNOLO_COM1", cable.slave_path},
                                                                {"VARNOLO_COM2", "null"}};
        if (!c.at_prompt) {
            argv.push_back("song.mid");
            env.push_back({"VARNOLO_KEYS", "F10 +60s"});
        }
        ASSERT_TRUE(terminal.start(dir, argv, env, false));
        if (c.at_prompt) {
            ASSERT_TRUE(terminal.wait_for_output("Please input file name"));
            EXPECT_TRUE(wait_until([&] { return process_state(terminal.pid) == 'S'; }));
        } else {
            ASSERT_TRUE(wait_for_bytes(cable, 3)) << "the song did not start";
        }
        terminal.hang_up();
        EXPECT_EQ(terminal.wait_status(), 129);
        const std::vector<uint8_t> bytes = cable.all_received();
        if (c.at_prompt) {
            // Nothing loaded, so nothing was played, and the port was never opened.
            EXPECT_EQ(terminal.output().find("Now Loading"), std::string::npos);
        } else {
            ASSERT_GE(bytes.size(), 3u + 112u);
            EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
        }
    }
}

} // namespace
