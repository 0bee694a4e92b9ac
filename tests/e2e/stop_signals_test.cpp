// Every stop signal ends a real-time run as a confirmed quit does: the instrument at the far end
// of a serial cable (a pseudo-terminal pair) gets the stop sequence, the report is printed, and
// the status is 128 + the signal. A second signal soon after is the same request. A song denser
// than the line can carry does not hold it up, and a stop that is stuck ends the hard way after
// 3 s with the reset still sent.
#include "far_end.h"
#include "player_checks.h"
#include "player_run.h"
#include "pty_session.h"
#include "song_builder.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>

namespace {

// Starts the player in real time with its first port on the cable; standard output and error
// go to files in `dir`.
pid_t start_cabled_player(const std::string& dir, const std::string& song, far_end& cable) {
    return start_player(dir, {song},
                        {{"VARNOLO_CLOCK", "real"},
                         {"VARNOLO_COM1", cable.slave_path},
                         {"VARNOLO_KEYS", "F10 +60s"}});
}

// A long note: the song still plays whenever the test signals.
void write_long_note(const std::string& path) {
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 60, 100}).event(96 * 60, {0x80, 60, 0}).end();
    song.write(path);
}

TEST(StopSignals, EachEndsTheRunWithTheStopSequenceAndTheReport) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(number));
        far_end cable;
        const pid_t pid = start_cabled_player(dir, "song.mid", cable);
        EXPECT_TRUE(wait_for_bytes(cable, 3)) << "the first note did not come";
        kill(pid, number);
        EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 128 + number);
        const std::vector<uint8_t> bytes = cable.all_received();
        // The note, then the stop sequence (a far end slow to read may see the start of the
        // sequence twice: what it had not read is flushed and the sequence sent again alone).
        ASSERT_GE(bytes.size(), 3u + 112u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3),
                  (std::vector<uint8_t>{0x90, 60, 100}));
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
        const std::string out = read_text(dir + "/stdout.txt");
        EXPECT_EQ(out.rfind("Now Loading...\nTotal Step  5760 \nTime base   96  \n", 0), 0u) << out;
        EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
    }
}

TEST(StopSignals, ASongDenserThanTheLineStopsPromptly) {
    // Sixteen notes a tick at 192 ticks a second: far more than 3840 bytes a second.
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    song.tempo(0, 500000);
    for (int tick = 0; tick < 192 * 30; ++tick)
        for (uint8_t n = 0; n < 16; ++n)
            song.event(n == 0 ? 1 : 0, {uint8_t(0x90 | n), uint8_t(40 + (tick + n) % 40), 100});
    song.end().write(dir + "/dense.mid");
    far_end cable;
    const pid_t pid = start_cabled_player(dir, "dense.mid", cable);
    EXPECT_TRUE(wait_for_bytes(cable, 4000)) << "a second of the line's worth did not come";
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    const int status = wait_status(pid, std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(status, 130);
    // 200 ms is the aim; the bound here is loose so a busy machine does not fail it.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    const std::vector<uint8_t> bytes = cable.all_received();
    ASSERT_GE(bytes.size(), 112u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
}

} // namespace

namespace {

// Two stop signals close together (an impatient double Ctrl+C, a closing session's two
// SIGHUPs): the second is the same request as the first. The far end gets the whole stop
// sequence, a capture keeps what it held, the report is printed and the status is the first
// signal's.
TEST(StopSignals, ASecondSignalSoonAfterIsTheSameRequest) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    const std::pair<int, int> pairs[] = {
        {SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGHUP}, {SIGHUP, SIGHUP}};
    for (const auto& [first, second] : pairs) {
        for (const int gap_ms : {0, 1, 5, 20}) {
            SCOPED_TRACE(std::string(strsignal(first)) + " then " + strsignal(second) + ", " +
                         std::to_string(gap_ms) + " ms apart");
            far_end cable;
            const pid_t pid = start_player(dir, {"song.mid"},
                                           {{"VARNOLO_CLOCK", "real"},
                                            {"VARNOLO_COM1", cable.slave_path},
                                            {"VARNOLO_COM2", "capture:line2.txt"},
                                            {"VARNOLO_KEYS", "F10 +60s"}});
            EXPECT_TRUE(wait_for_bytes(cable, 3)) << "the first note did not come";
            // The second once the first has been taken (two pending at once would be taken
            // in the order of their numbers, or as one), and the gap after the first is what
            // this case is about.
            const auto sent = std::chrono::steady_clock::now();
            kill(pid, first);
            EXPECT_TRUE(wait_until([&] { return !signal_pending(pid, first); }));
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(gap_ms));
            kill(pid, second);
            EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 128 + first);
            const std::vector<uint8_t> bytes = cable.all_received();
            ASSERT_GE(bytes.size(), 3u + 112u);
            EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
            EXPECT_EQ(read_text(dir + "/line2.txt"), "# 2400 8N1 -DTR -RTS\n");
            const std::string out = read_text(dir + "/stdout.txt");
            EXPECT_EQ(out.rfind("Now Loading...\nTotal Step  5760 \n", 0), 0u) << out;
            EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
        }
    }
}

// A SIGHUP sent straight after another stop signal, as `kill -TERM $p; kill -HUP $p` sends them
// (and systemd's stop, SIGTERM then SIGHUP): both are pending before the player can take
// either, and the kernel hands them over by number, SIGHUP first. The first one's status stands,
// while the song plays and while it is paused. Each case runs a few times: when the player takes
// the first before the second comes, it is the other case.
TEST(StopSignals, ASigHupRightAfterAnotherLeavesTheFirstOnesStatus) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    for (const bool paused : {false, true}) {
        for (const int first : {SIGTERM, SIGINT, SIGQUIT}) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::string(strsignal(first)) + " then SIGHUP" +
                             (paused ? ", paused" : ", playing"));
                far_end cable;
                const pid_t pid =
                    start_player(dir, {"song.mid"},
                                 {{"VARNOLO_CLOCK", "real"},
                                  {"VARNOLO_COM1", cable.slave_path},
                                  {"VARNOLO_KEYS", paused ? "F10 +200ms Pause +60s" : "F10 +60s"}});
                // The note, and for a pause the message that ends it.
                EXPECT_TRUE(wait_for_bytes(cable, paused ? 6 : 3)) << "no note, or no pause";
                kill(pid, first);
                kill(pid, SIGHUP);
                EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 128 + first);
                const std::vector<uint8_t> bytes = cable.all_received();
                ASSERT_GE(bytes.size(), 112u);
                EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()),
                          stop_sequence_bytes());
                EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
            }
        }
    }
}

// The end of a terminal's output, for a message.
std::string tail(const std::string& output) {
    return output.substr(output.size() > 600 ? output.size() - 600 : 0);
}

// A job stopped by Ctrl+Z in an interactive shell, with the panel in its terminal, and then
// killed from the shell while it is in the background: by `kill %1` (which continues the job
// it signals), by a SIGTERM and a SIGCONT of its own, and after `bg` has stopped it again for
// the terminal. It ends with 143 as in the foreground, the far end gets the reset, and the
// shell's screen is left alone: no alternate screen entered or left over it.
TEST(StopSignals, AJobKilledInTheBackgroundEndsAsInTheForeground) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    struct way {
        const char* name;
        const char* before; // typed first, and what the shell says once it is done
        const char* seen;
        const char* kill;
    };
    const way ways[] = {
        {"kill %1", "", "", "kill %1"},
        {"SIGTERM, SIGCONT", "", "", "kill -TERM $p; kill -CONT $p"},
        {"bg, then kill %1", "bg", "Stopped", "kill %1"},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        far_end cable;
        pty_session shell;
        // Job changes said as they happen (set -b), not at the next prompt.
        ASSERT_TRUE(
            shell.start(dir, {"bash", "--norc", "--noprofile", "-i"}, {{"PS1", "ready: "}}));
        shell.type("set -b; env VARNOLO_CLOCK=real VARNOLO_PRIORITY=normal VARNOLO_COM2=null " +
                   std::string(VARNOLO_EXE) + " --video term -d " + cable.slave_path +
                   " -p song.mid 2>err.txt\r");
        // The panel up and the song playing.
        ASSERT_TRUE(shell.wait_for_output("\x1b[?1049h")) << tail(shell.output());
        ASSERT_TRUE(wait_for_bytes(cable, 3)) << "the first note did not come";
        const std::vector<pid_t> players = children_of(shell.pid);
        ASSERT_EQ(players.size(), 1u);
        const pid_t player = players[0];
        shell.type("\x1a"); // Ctrl+Z
        ASSERT_TRUE(wait_until([&] { return process_state(player) == 'T'; }));
        ASSERT_TRUE(shell.wait_for_output("Stopped")) << tail(shell.output());
        // The shell has the terminal; the player's group is in the background.
        EXPECT_EQ(shell.foreground(), getpgid(shell.pid));
        EXPECT_NE(getpgid(player), shell.foreground());
        if (*w.before) {
            const size_t at = shell.output().size();
            shell.type(std::string(w.before) + "\r");
            ASSERT_TRUE(wait_until([&] {
                return shell.output().find(w.seen, at) != std::string::npos;
            })) << shell.output().substr(at);
        }
        const size_t at_kill = shell.output().size();
        shell.type("p=" + std::to_string(player) + "; " + w.kill + "\r");
        EXPECT_TRUE(wait_until([&] {
            return shell.output().find("Exit 143", at_kill) != std::string::npos;
        })) << "state "
            << process_state(player) << ": " << shell.output().substr(at_kill);
        const std::string after_kill = shell.output().substr(at_kill);
        EXPECT_EQ(after_kill.find("\x1b[?1049"), std::string::npos) << tail(after_kill);
        EXPECT_EQ(after_kill.find("\x1b[2J"), std::string::npos) << tail(after_kill);
        EXPECT_EQ(read_text(dir + "/err.txt"), "");
        shell.type("exit\r");
        EXPECT_EQ(shell.wait_status(), 0);
        const std::vector<uint8_t> bytes = cable.all_received();
        ASSERT_GE(bytes.size(), 3u + 112u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
    }
}

// Whether process `pid` waits in a write to its standard output.
bool writing_to_standard_output(pid_t pid) {
    return read_text("/proc/" + std::to_string(pid) + "/syscall")
        .starts_with(std::to_string(SYS_write) + " 0x1 ");
}

// Ctrl+S has stopped the terminal's output while a song plays, so the player waits in a write
// to it and cannot act on a SIGTERM. After 3 s the hard way out ends it: the device gets the
// stop sequence and its settings back, a capture what it held, and the status is 143.
TEST(StopSignals, AStopStuckForThreeSecondsEndsTheHardWayWithTheResetSent) {
    const std::string dir = scratch_dir();
    write_long_note(dir + "/song.mid");
    far_end cable;
    const termios cable_before = cable.settings();
    pty_session terminal;
    // The song starts at once; the device opens once it has loaded.
    ASSERT_TRUE(terminal.start(dir, {VARNOLO_EXE, "-p", "song.mid"},
                               {{"VARNOLO_CLOCK", "real"},
                                {"VARNOLO_VIDEO", "term"},
                                {"VARNOLO_COM1", cable.slave_path},
                                {"VARNOLO_COM2", "capture:line2.txt"}}));
    EXPECT_TRUE(wait_for_bytes(cable, 3)) << "the first note did not come";
    ASSERT_TRUE(terminal.stop_output()); // Ctrl+S
    ASSERT_TRUE(wait_until([&] { return writing_to_standard_output(terminal.pid); }))
        << "the player did not come to wait on the terminal";
    // Not Ctrl+C: a key that signals starts the terminal's output again.
    const auto stopped = std::chrono::steady_clock::now();
    kill(terminal.pid, SIGTERM);
    EXPECT_EQ(terminal.wait_status(), 143);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 10.0);
    const std::vector<uint8_t> bytes = cable.all_received();
    ASSERT_GE(bytes.size(), 3u + 112u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 112, bytes.end()), stop_sequence_bytes());
    EXPECT_TRUE(cable.settings_are(cable_before)) << "the device was left as the run set it";
    EXPECT_EQ(read_text(dir + "/line2.txt"), "# 2400 8N1 -DTR -RTS\n");
}

// A stop while the player asks for the song's name ends the read, and the run ends there as a
// stop signal's: nothing loads, so neither "Now Loading..." nor a failed load is said.
TEST(StopSignals, AtTheNamePromptTheStopEndsTheRunBeforeAnythingLoads) {
    for (const int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(number));
        const std::string dir = scratch_dir();
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        // No song named: the player asks for one on standard input, a pipe kept open.
        const pid_t pid = start_player(dir, {}, {}, "", [&] {
            dup2(input[0], 0);
            close(input[0]);
            close(input[1]);
        });
        close(input[0]);
        // In virtual time the player waits for nothing but its input: once the prompt is out, a
        // player waiting for something is in the read.
        EXPECT_TRUE(wait_until([&] {
            return read_text(dir + "/stdout.txt").starts_with("Please input file name\n") &&
                   process_state(pid) == 'S';
        })) << "the player did not come to the read";
        kill(pid, number);
        EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 128 + number);
        close(input[1]);
        EXPECT_EQ(read_text(dir + "/stdout.txt"), "Please input file name\n");
        EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
    }
}

// Ctrl+C typed at the prompt in a terminal, as a user stops it.
TEST(StopSignals, CtrlCAtTheNamePromptInATerminalLoadsNothing) {
    const std::string dir = scratch_dir();
    pty_session terminal;
    ASSERT_TRUE(terminal.start(dir, {VARNOLO_EXE},
                               {{"VARNOLO_CLOCK", "real"},
                                {"VARNOLO_VIDEO", "none"},
                                {"VARNOLO_COM1", "null"},
                                {"VARNOLO_COM2", "null"}}));
    ASSERT_TRUE(terminal.wait_for_output("Please input file name"));
    EXPECT_TRUE(wait_until([&] { return process_state(terminal.pid) == 'S'; }));
    terminal.type("\x03");
    EXPECT_EQ(terminal.wait_status(), 130);
    const std::string shown = terminal.output();
    EXPECT_EQ(shown.find("Now Loading"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Format 0"), std::string::npos) << shown;
}

} // namespace
