// A failed write to the capture file in a run of the player.
#include "player_run.h"
#include "song_builder.h"
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Where a write fails: a full device, or a file under a size limit (the player ignores
// SIGXFSZ, so the write that passes the limit fails with EFBIG).
struct write_failure_case {
    const char* name;
    const char* file;  // empty: a file in the run's folder
    rlim_t size_limit; // 0: none
    const char* reason;
};
void PrintTo(const write_failure_case& c, std::ostream* os) {
    *os << c.name;
}

class CaptureRun : public testing::TestWithParam<write_failure_case> {};

TEST_P(CaptureRun, AFailedWriteIsSaidOnceAndEndsTheRunWithStatus4) {
    const write_failure_case& c = GetParam();
    const std::string dir = scratch_dir();
    song_builder song;
    song.event(0, {0xC0, 0x00}).event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x00}).end(96);
    song.write(dir + "/song.mid");
    const std::string file = *c.file ? c.file : dir + "/line.txt";
    const rlim_t limit = c.size_limit;
    const pid_t pid = start_player(
        dir, {"song"}, {{"VARNOLO_COM1", "capture:" + file}, {"VARNOLO_KEYS", "F10 +3s F9 y"}}, "",
        file_size_limit(limit));
    const auto result = wait_player(pid, dir);
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.err, "varnolo: VARNOLO_COM1: capture:" + file + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, CaptureRun,
    testing::Values(write_failure_case{"FullDevice", "/dev/full", 0, "No space left on device"},
                    write_failure_case{"SizeLimit", "", 1000, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
