// Every stop signal ends a real-time run as a confirmed quit does: the instrument at the far end
// of a serial cable (a pseudo-terminal pair) gets the stop sequence, the report is printed, and
// the status is 128 + the signal. A song denser than the line can carry does not hold it up.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

// The far end of the cable: reads everything the player writes, as it comes.
struct far_end {
    int master = -1;
    std::string slave_path;
    std::mutex lock; // the reader appends while the test looks
    std::vector<uint8_t> received;

    size_t count() {
        std::lock_guard<std::mutex> hold(lock);
        return received.size();
    }
    // Everything the player wrote, once it has ended: with the last hold on the slave let go,
    // the reader reads what is left and then the end of the line.
    std::vector<uint8_t> all_received() {
        close(keeper);
        keeper = -1;
        reader.join();
        return received;
    }
    std::thread reader;

    far_end() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
        slave_path = ptsname(master);
        // Held open here, so the master does not see a hang-up between the player's opens.
        keeper = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
        reader = std::thread([this] {
            uint8_t buffer[4096];
            for (;;) {
                pollfd p{master, POLLIN, 0};
                const int ready = poll(&p, 1, 100);
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) {
                    if (done) return;
                    continue;
                }
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) return;
                std::lock_guard<std::mutex> hold(lock);
                received.insert(received.end(), buffer, buffer + n);
            }
        });
    }
    ~far_end() {
        done = true;
        if (reader.joinable()) reader.join();
        if (keeper >= 0) close(keeper);
        close(master);
    }
    int keeper = -1;
    std::atomic<bool> done{false};
};

// Starts the player in real time with its first port on the cable; standard output and error
// go to files in `dir`.
pid_t start_cabled_player(const std::string& dir, const std::string& song, far_end& cable) {
    return start_player(dir, {song},
                        {{"VARNOLO_CLOCK", "real"},
                         {"VARNOLO_COM1", cable.slave_path},
                         {"VARNOLO_KEYS", "F10 +60s"}});
}

// Waits for the player's end, at most `limit`; -1 when it was still running.
int wait_status(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool wait_for_bytes(far_end& cable, size_t count) {
    return wait_until([&] { return cable.count() >= count; });
}

TEST(StopSignals, EachEndsTheRunWithTheStopSequenceAndTheReport) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 60, 100}).event(96 * 60, {0x80, 60, 0}).end();
    song.write(dir + "/song.mid");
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

// Ctrl+C while the player asks for the song's name ends the read, so nothing loads, and the run
// ends as a stop signal's: status 130, and no reason for a failed load is given.
TEST(StopSignals, AtTheNamePromptTheStopSignalEndsTheRun) {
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
    kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 130);
    close(input[1]);
    EXPECT_EQ(read_text(dir + "/stdout.txt").rfind("Please input file name\nNow Loading...\n", 0),
              0u);
    EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
}

} // namespace
