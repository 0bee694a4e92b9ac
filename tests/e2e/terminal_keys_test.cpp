// The player reading its keys from a terminal: a pseudo-terminal stands in for it, keys typed
// there reach the program, and the terminal's modes are back however the run ends.
#include "player_checks.h"
#include "player_run.h"
#include "pty_session.h"
#include "song_builder.h"
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal with the player running on its other side.
struct terminal_run {
    int master = -1;
    std::string slave_name;
    pid_t pid = -1;

    bool start(const std::string& dir) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave_name = ptsname(master);
        pid = fork();
        if (pid == 0) {
            setsid();
            const int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(127);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("VARNOLO_CLOCK", "real", 1);
            setenv("VARNOLO_VIDEO", "none", 1);
            setenv("VARNOLO_COM1", "null", 1);
            setenv("VARNOLO_COM2", "null", 1);
            setenv("VARNOLO_SNAPSHOT", "last.pbm", 1);
            unsetenv("VARNOLO_KEYS");
            execl(VARNOLO_EXE, VARNOLO_EXE, "song.mid", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid > 0;
    }
    // The terminal's modes as stty prints them.
    std::string modes() const {
        std::string out;
        if (FILE* p = popen(("stty -a -F " + slave_name + " 2>&1").c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p)) out += buffer;
            pclose(p);
        }
        return out;
    }
    static bool has(const std::string& modes, const std::string& flag) {
        return modes.find(" " + flag + " ") != std::string::npos ||
               modes.find(" " + flag + "\n") != std::string::npos;
    }
    bool raw() const { return has(modes(), "-icanon") && has(modes(), "-echo"); }
    // Waits up to ten seconds for the player to put the terminal in raw mode.
    bool wait_for_raw() const {
        for (int i = 0; i < 200; ++i) {
            if (raw()) return true;
            usleep(50 * 1000);
        }
        return false;
    }
    // Types a key, at a person's pace: each key reaches the player in a read of its own.
    void type(const std::string& bytes) const {
        if (write(master, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "cannot type";
        usleep(100 * 1000);
    }
    // Waits for the player to end; -1 when it had to be killed, else its wait status.
    int finish() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            // Keep the terminal's output flowing so the player never blocks on it.
            char buffer[4096];
            fcntl(master, F_SETFL, O_NONBLOCK);
            while (read(master, buffer, sizeof buffer) > 0) {
            }
            usleep(50 * 1000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }
    ~terminal_run() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

class TerminalRun : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();
    void SetUp() override {
        song_builder song;
        song.event(0, {0xC0, 0}).end(96);
        song.write(dir + "/song.mid");
    }
};

TEST_F(TerminalRun, KeysReachTheProgramAndTheTerminalIsRestored) {
    terminal_run t;
    ASSERT_TRUE(t.start(dir));
    ASSERT_TRUE(t.wait_for_raw()) << t.modes();
    // Right, Tab, F1 then a key to close the About box, F9 then "y".
    t.type("\x1b[C");
    t.type("\t");
    t.type("\x1bOP");
    t.type("x");
    t.type("\x1b[20~");
    t.type("y");
    const int status = t.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(t.raw());
    for (const char* flag : {"icanon", "echo", "icrnl", "ixon", "iexten"})
        EXPECT_TRUE(terminal_run::has(t.modes(), flag)) << flag;
    // The last screen: strip 2 selected and muted, strip 1 neither.
    const screen_image last = read_pbm(dir + "/last.pbm");
    ASSERT_EQ(last.width, 640);
    EXPECT_GT(last.lit_count(48, 174, 70, 182) * 2, 23 * 9);
    EXPECT_LT(last.lit_count(8, 174, 30, 182) * 2, 23 * 9);
}

TEST_F(TerminalRun, ASignalRestoresTheTerminal) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        terminal_run t;
        ASSERT_TRUE(t.start(dir));
        ASSERT_TRUE(t.wait_for_raw()) << signal_number;
        kill(t.pid, signal_number);
        const int status = t.finish();
        EXPECT_NE(status, -1) << signal_number;
        EXPECT_FALSE(t.raw()) << signal_number << t.modes();
        EXPECT_TRUE(terminal_run::has(t.modes(), "icanon")) << signal_number;
    }
}

TEST_F(TerminalRun, AStopSignalLeavesTheKeysWorking) {
    terminal_run t;
    ASSERT_TRUE(t.start(dir));
    ASSERT_TRUE(t.wait_for_raw());
    // The player has a session of its own here, so the stop itself does not happen; its
    // handler puts the terminal back and takes raw mode again.
    kill(t.pid, SIGTSTP);
    ASSERT_TRUE(wait_until([&] { return !signal_pending(t.pid, SIGTSTP); }));
    ASSERT_TRUE(t.wait_for_raw());
    t.type("\x1b[20~");
    t.type("y");
    const int status = t.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(t.raw());
}

// At an interactive shell the user starts the player without a song, stops it with Ctrl+Z at
// the prompt and brings it back with fg: the prompt goes on reading the name, and the song
// typed then loads and plays.
TEST_F(TerminalRun, CtrlZAndFgAtTheNamePromptGoOnReadingTheName) {
    pty_session terminal;
    ASSERT_TRUE(terminal.start(dir, {"bash", "--norc", "--noprofile", "-i"},
                               {{"PS1", "ready$ "},
                                {"PLAYER", VARNOLO_EXE},
                                {"VARNOLO_CLOCK", "real"},
                                {"VARNOLO_VIDEO", "none"},
                                {"VARNOLO_COM1", "null"},
                                {"VARNOLO_COM2", "null"}}));
    ASSERT_TRUE(terminal.wait_for_output("ready$ "));
    terminal.type("\"$PLAYER\"\r");
    ASSERT_TRUE(terminal.wait_for_output("Please input file name"));
    ASSERT_TRUE(wait_until([&] { return !children_of(terminal.pid).empty(); }));
    const pid_t player = children_of(terminal.pid).front();
    terminal.type("\x1a"); // Ctrl+Z
    ASSERT_TRUE(wait_until([&] { return process_state(player) == 'T'; }));
    terminal.type("fg\r");
    // Back at its read, with the terminal handed to it again.
    ASSERT_TRUE(wait_until(
        [&] { return process_state(player) == 'S' && terminal.foreground() == getpgid(player); }));
    terminal.type("song.mid\r");
    ASSERT_TRUE(terminal.wait_for_output("Now Loading..."));
    terminal.type("\x1b[20~"); // F9
    terminal.type("y");
    EXPECT_TRUE(terminal.wait_for_output("Play  Time")) << terminal.output();
    EXPECT_EQ(terminal.output().find("not Format 0"), std::string::npos) << terminal.output();
}

} // namespace
