// SIGINT and SIGTERM end a real-time run of the player cleanly with 128 + the signal.
#include "player_checks.h"
#include "song_builder.h"
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(RealTimeRun, StopSignalsEndTheRunThroughItsExitPath) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.event(0, {0x90, 0x3C, 0x40}).event(96 * 200, {0x80, 0x3C, 0x00}).end();
    song.write(dir + "/song.mid");
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const std::string capture = dir + "/capture.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("VARNOLO_CLOCK", "real", 1);
            setenv("VARNOLO_VIDEO", "none", 1);
            setenv("VARNOLO_COM1", ("capture:" + capture).c_str(), 1);
            setenv("VARNOLO_COM2", "null", 1);
            setenv("VARNOLO_KEYS", "F10 +60s", 1);
            if (!freopen("/dev/null", "rb", stdin) || !freopen("/dev/null", "wb", stdout))
                _exit(127);
            execl(VARNOLO_EXE, VARNOLO_EXE, "song.mid", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(500 * 1000);
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        // The capture was closed properly: the note that started is in it, and the song was
        // stopped as at F10, the instrument silenced and the port given back.
        const std::string text = read_text(capture);
        EXPECT_NE(text.find(" 90\n"), std::string::npos) << text;
        EXPECT_EQ(last_bytes(read_capture(capture), 112), stop_sequence_bytes());
        EXPECT_TRUE(text.ends_with("# 2400 8N1 DTR RTS\n")) << text;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
