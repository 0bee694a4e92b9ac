// The player's standard output cannot be written: closed, a full device, a pipe whose reader
// has gone. The report is lost, so the run says so in one line and ends with status 4; what
// the run wrote elsewhere is as it would be.
#include "player_run.h"
#include "song_builder.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

struct output_case {
    const char* name;
    const char* reason;
};

TEST(StandardOutput, AReportThatCannotBeWrittenIsSaidAndGivesStatus4) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.event(0, {0xC0, 0x00}).event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x00}).end(96);
    song.write(dir + "/song.mid");
    const auto normal = run_player(dir, {"-o", "normal.txt", "song.mid"}, {});
    ASSERT_EQ(normal.status, 0) << normal.err;
    const std::string capture = read_text(dir + "/normal.txt");

    int no_reader[2];
    ASSERT_EQ(pipe(no_reader), 0);
    close(no_reader[0]);
    for (const output_case& c : {output_case{"closed", "Bad file descriptor"},
                                 output_case{"/dev/full", "No space left on device"},
                                 output_case{"a pipe without a reader", "Broken pipe"}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const pid_t pid = start_player(dir, {"-o", "line.txt", "song.mid"}, {}, "", [&] {
            if (name == "closed") {
                close(1);
            } else if (name == "/dev/full") {
                const int full = open("/dev/full", O_WRONLY);
                dup2(full, 1);
            } else {
                dup2(no_reader[1], 1);
            }
        });
        const auto result = wait_player(pid, dir);
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.err, "varnolo: standard output: " + std::string(c.reason) + "\n");
        // The report went nowhere else: the capture is the normal run's.
        EXPECT_TRUE(read_text(dir + "/line.txt") == capture) << "the capture differs";
    }
    close(no_reader[1]);
}

} // namespace
