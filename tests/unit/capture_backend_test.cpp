// The capture backend's text format, its failure to open and a failed write in a run; the null
// backend.
#include "host/host.h"
#include "player_run.h"
#include "song_builder.h"
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

static const port_label test_port{"COM1", "VARNOLO_COM1"};

TEST(CaptureBackend, WritesSettingsLinesAndOneLinePerByte) {
    const std::string path = scratch_dir() + "/line.txt";
    serial_backend b;
    std::string error;
    ASSERT_TRUE(open_capture_backend(path, test_port, b, error)) << error;
    b.settings(b.self, serial_line{2400, 8, 'N', 1, false, false}, 0);
    b.settings(b.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    b.byte(b.self, 0x90, 0);
    b.byte(b.self, 0x0A, 5 * units_per_second / 1000 + 1); // 5000 us and a bit
    b.byte(b.self, 0xFF, 3 * units_per_second - 1);        // just short of 3 s
    b.settings(b.self, serial_line{9600, 7, 'E', 2, false, true}, 0);
    b.close(b.self, 3 * units_per_second);
    EXPECT_EQ(read_text(path), "# 2400 8N1 -DTR -RTS\n"
                               "# 38400 8N1 DTR RTS\n"
                               "0 90\n"
                               "5000 0A\n"
                               "2999999 FF\n"
                               "# 9600 7E2 -DTR RTS\n");
}

TEST(CaptureBackend, AFileThatCannotBeCreatedIsAnError) {
    serial_backend b;
    std::string error;
    EXPECT_FALSE(
        open_capture_backend(scratch_dir() + "/no/such/folder/line.txt", test_port, b, error));
    EXPECT_NE(error.find("no/such/folder/line.txt"), std::string::npos) << error;
}

TEST(NullBackend, TakesEverythingAndKeepsNothing) {
    serial_backend b;
    ASSERT_TRUE(open_null_backend(b));
    ASSERT_TRUE(b.settings && b.byte && b.close);
    b.settings(b.self, serial_line{}, 0);
    b.byte(b.self, 0x90, 0);
    b.close(b.self, 0);
}

namespace {

// Where a write fails: a full device, or a file under a size limit (the child ignores SIGXFSZ,
// so the write that passes the limit fails with EFBIG).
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
        [limit] {
            if (!limit) return;
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN);
        });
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
