// SIGINT and SIGTERM end a real-time run of the player cleanly with 128 + the signal.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(RealTimeRun, StopSignalsEndTheRunThroughItsExitPath) {
    const std::string dir = scratch_dir();
    song_builder song; // a note a tick for thirty seconds
    for (int i = 0; i < 192 * 30; ++i)
        song.event(i == 0 ? 0 : 1, {0x90, uint8_t(0x30 + i % 24), 0x40})
            .event(0, {0x80, uint8_t(0x30 + i % 24), 0x00});
    song.end().write(dir + "/song.mid");
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const std::string capture = dir + "/capture.txt";
        std::filesystem::remove(capture);
        const pid_t pid = start_player(dir, {"song.mid"},
                                       {{"VARNOLO_CLOCK", "real"},
                                        {"VARNOLO_COM1", "capture:" + capture},
                                        {"VARNOLO_KEYS", "F10 +60s"}});
        // The capture reaches its file a block at a time, the first one within a second of
        // the line: the song is playing.
        const bool playing = wait_until([&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(capture, error);
            return !error && size > 0;
        });
        EXPECT_TRUE(playing) << "the song did not start";
        kill(pid, signal_number);
        const player_result result = wait_player(pid, dir);
        EXPECT_EQ(result.status, 128 + signal_number) << result.err;
        // The capture was closed properly: the notes that started are in it, and the song was
        // stopped as at F10, the instrument silenced and the port given back.
        const std::string text = read_text(capture);
        EXPECT_NE(text.find(" 90\n"), std::string::npos) << text;
        EXPECT_EQ(last_bytes(read_capture(capture), 112), stop_sequence_bytes());
        EXPECT_TRUE(text.ends_with("# 2400 8N1 DTR RTS\n"))
            << text.substr(text.size() - std::min<size_t>(text.size(), 200));
    }
}

} // namespace
