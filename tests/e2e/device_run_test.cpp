// Songs played through the player to a pseudo-terminal or a fifo, in real and virtual time:
// the far end gets exactly the captured bytes, a device that does not open, stops taking bytes
// or fails, a stop signal while it is stalled, the terminal's settings put back however the run
// ends, a FIFO's reader, a device another player has, and one device named for both ports.
#include "device_cable.h"
#include "far_end.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

TEST_F(DeviceBackend, APlayerRunInEitherClockSendsTheFarEndExactlyTheCapturedBytes) {
    const std::string dir = scratch_dir();
    cable_song().write(dir + "/song.mid");
    // What the line carries, from a capture of the same run in virtual time.
    const auto captured = run_player(
        dir, {"song"},
        {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", "F10 +3s F9 y"}});
    ASSERT_EQ(captured.status, 0) << captured.err;
    const std::vector<uint8_t> values = byte_values(read_capture(dir + "/line.txt"));
    const std::string expected(values.begin(), values.end());
    ASSERT_GT(expected.size(), 112u);

    backend.close(backend.self, 0); // the player opens the slave itself
    backend = serial_backend{};
    for (const char* clock : {"real", "virtual"}) {
        SCOPED_TRACE(clock);
        cable_reader far_end(master);
        const auto played = run_player(dir, {"song"},
                                       {{"VARNOLO_CLOCK", clock},
                                        {"VARNOLO_COM1", slave_path},
                                        {"VARNOLO_KEYS", "F10 +3s F9 y"}});
        far_end.finish();
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err, "");
        EXPECT_TRUE(far_end.bytes() == expected) << "the far end got other bytes than the capture";
        // In virtual time the whole run may pass before the far end's first read.
        if (std::string(clock) == "real") {
            EXPECT_EQ(far_end.speed_at_first_byte(), B38400);
        } else {
            EXPECT_EQ(played.out, captured.out); // the same run, so the same report
        }
    }
}

TEST(DeviceBackendRun, ADeviceThatDoesNotOpenStopsThePlayerBeforeItStarts) {
    const std::string dir = scratch_dir();
    const auto result = run_player(
        dir, {"song"}, {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_COM2", dir + "/no/such/tty"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("VARNOLO_COM2"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(dir + "/no/such/tty"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// A song that keeps the line busy most of the time for 24 s at 38400 bit/s: far more bytes than
// a pseudo-terminal and the queue hold. At 96 ticks to a quarter of 60 ms a tick is 625 us.
song_builder long_song() {
    song_builder song;
    song.division = 96;
    song.tempo(0, 60000);
    for (int i = 0; i < 13000; ++i) song.event(3, {0x90, 0x3C, 0x64}).event(0, {0x80, 0x3C, 0x00});
    return song.end(0);
}

// A pseudo-terminal pair for a player run: the player opens the slave by name.
struct pty_pair {
    int master = -1;
    std::string slave;
    int probe = -1; // the slave, opened before the player takes it for itself
    pty_pair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
        probe = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~pty_pair() {
        if (probe >= 0) close(probe);
        if (master >= 0) close(master);
    }
    // The player has written to the device: the master has bytes to read.
    bool has_bytes() const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
    // The device takes nothing more: its slave is not writable.
    bool full() const {
        pollfd p{probe, POLLOUT, 0};
        return probe >= 0 && !(poll(&p, 1, 0) == 1 && (p.revents & POLLOUT));
    }
    // The run has set the terminal to the program's rate.
    bool set_by_the_run() const {
        termios t{};
        return tcgetattr(master, &t) == 0 && cfgetospeed(&t) == B38400;
    }
    // Everything the master side can read until it has been quiet for `quiet_ms`.
    std::string read_all(int quiet_ms = 200) const {
        std::string got;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, quiet_ms) == 1 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST(DeviceBackendRun, ADeviceThatStopsTakingBytesIsSaidOnceAndTheRunGoesOnToStatus4) {
    for (const char* kind : {"pseudo-terminal", "fifo"}) {
        SCOPED_TRACE(kind);
        const std::string dir = scratch_dir();
        long_song().write(dir + "/song.mid");
        pty_pair pty;
        ASSERT_FALSE(pty.slave.empty());
        std::string device = pty.slave;
        int fifo_end = -1; // an end that never reads, so the pipe fills
        if (std::string(kind) == "fifo") {
            device = dir + "/fifo";
            ASSERT_EQ(mkfifo(device.c_str(), 0600), 0) << std::strerror(errno);
            fifo_end = open(device.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(fifo_end, 0) << std::strerror(errno);
            fcntl(fifo_end, F_SETPIPE_SZ, 4096);
        }
        const auto result = run_player(
            dir, {"song"}, {{"VARNOLO_COM1", device}, {"VARNOLO_KEYS", "F10 +25s F9 y"}});
        if (fifo_end >= 0) close(fifo_end);
        // Bytes were dropped: the run says so in its status.
        EXPECT_EQ(result.status, 4) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("COM1 (" + device + "): the device has taken nothing"),
                  std::string::npos)
            << result.err;
        // A pseudo-terminal's unread bytes are dropped at the close, and the resets go last.
        if (fifo_end < 0) {
            EXPECT_TRUE(ends_with(pty.read_all(), resets()));
        }
    }
}

TEST(DeviceBackendRun, AStopSignalEndsARunToAStalledDeviceAtOnceAndTheResetsGoLast) {
    const std::string dir = scratch_dir();
    long_song().write(dir + "/song.mid");
    pty_pair pty; // never read during the run
    ASSERT_FALSE(pty.slave.empty());
    const struct {
        const char* name;
        bool (pty_pair::*reached)() const;
    } moments[] = {
        {"while it fills the device", &pty_pair::has_bytes},
        {"while it waits for the device to take bytes", &pty_pair::full},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        const pid_t pid = start_player(
            dir, {"song"}, {{"VARNOLO_COM1", pty.slave}, {"VARNOLO_KEYS", "F10 +25s F9 y"}});
        EXPECT_TRUE(wait_until([&] { return (pty.*moment.reached)(); }))
            << "the moment did not come";
        const auto signalled = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
        const auto result = wait_player(pid, dir);
        EXPECT_LT(seconds_since(signalled), 1.0) << "the run did not end promptly";
        EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
        EXPECT_TRUE(ends_with(pty.read_all(), resets())) << "the resets are not the last bytes";
    }
}

// The terminal's settings, as a run must leave them.
struct terminal_state {
    termios t{};
    bool operator==(const terminal_state& o) const {
        return t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
               t.c_lflag == o.t.c_lflag && cfgetispeed(&t) == cfgetispeed(&o.t) &&
               cfgetospeed(&t) == cfgetospeed(&o.t) &&
               std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(o.t.c_cc));
    }
};

struct way_out {
    const char* name;
    const char* clock;
    const char* keys;
    bool read_during_run; // false: the far end stops taking bytes
    // When the signal comes (none for nullptr): the run has set the terminal, or filled it.
    bool (pty_pair::*signal_when)() const;
    int signal;
    int status;
};
void PrintTo(const way_out& c, std::ostream* os) {
    *os << c.name;
}

class DeviceWayOut : public testing::TestWithParam<way_out> {};

TEST_P(DeviceWayOut, PutsTheTerminalsSettingsBack) {
    const way_out& c = GetParam();
    const std::string dir = scratch_dir();
    long_song().write(dir + "/song.mid");
    pty_pair pty;
    ASSERT_FALSE(pty.slave.empty());
    // A terminal as a user might have left it: line editing, echo, 9600 bit/s.
    terminal_state before;
    ASSERT_EQ(tcgetattr(pty.master, &before.t), 0);
    before.t.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before.t, B9600);
    cfsetospeed(&before.t, B9600);
    ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before.t), 0); // acts on the slave's settings
    ASSERT_EQ(tcgetattr(pty.master, &before.t), 0);

    std::optional<cable_reader> far_end;
    if (c.read_during_run) far_end.emplace(pty.master);
    const pid_t pid = start_player(
        dir, {"song"},
        {{"VARNOLO_CLOCK", c.clock}, {"VARNOLO_COM1", pty.slave}, {"VARNOLO_KEYS", c.keys}});
    if (c.signal_when) {
        EXPECT_TRUE(wait_until([&] { return (pty.*c.signal_when)(); }))
            << "the moment for the signal did not come";
        kill(pid, c.signal);
    }
    const auto result = wait_player(pid, dir);
    if (far_end) far_end->finish();
    EXPECT_EQ(result.status, c.status) << result.err;
    terminal_state after;
    ASSERT_EQ(tcgetattr(pty.master, &after.t), 0);
    EXPECT_TRUE(after == before) << "the terminal was left as the run set it";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DeviceWayOut,
    testing::Values(way_out{"Quit", "real", "F10 +1s F9 y", true, nullptr, 0, 0},
                    way_out{"ScriptUsedUp", "virtual", "F10 +1s", true, nullptr, 0, 3},
                    way_out{"Interrupted", "real", "F10 +20s F9 y", true, &pty_pair::set_by_the_run,
                            SIGINT, 130},
                    way_out{"TerminatedWhileStalled", "virtual", "F10 +25s F9 y", false,
                            &pty_pair::full, SIGTERM, 128 + SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// What the line carries for cable_song() and `keys`, from a capture of the same run in virtual
// time.
std::string captured_line(const std::string& dir, const std::string& keys) {
    const auto captured = run_player(
        dir, {"song"}, {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", keys}});
    EXPECT_EQ(captured.status, 0) << captured.err;
    const std::vector<uint8_t> values = byte_values(read_capture(dir + "/line.txt"));
    return std::string(values.begin(), values.end());
}

// A device that fails says so once, drops the rest and ends the run with status 4, as an output
// that cannot be written does: a full device, and a far end that closes the line.
TEST(DeviceBackendRun, ADeviceThatFailsIsSaidOnceAndGivesStatus4) {
    const std::string dir = scratch_dir();
    long_song().write(dir + "/song.mid");
    {
        SCOPED_TRACE("/dev/full");
        const auto result = run_player(
            dir, {"song"}, {{"VARNOLO_COM1", "/dev/full"}, {"VARNOLO_KEYS", "F10 +3s F9 y"}});
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.err, "varnolo: COM1 (/dev/full): cannot write: No space left on device; "
                              "further bytes are dropped\n");
    }
    {
        SCOPED_TRACE("the far end closed");
        pty_pair pty;
        ASSERT_FALSE(pty.slave.empty());
        const pid_t pid = start_player(dir, {"song"},
                                       {{"VARNOLO_CLOCK", "real"},
                                        {"VARNOLO_COM1", pty.slave},
                                        {"VARNOLO_KEYS", "F10 +2s F9 y"}});
        EXPECT_TRUE(wait_until([&] { return pty.has_bytes(); })) << "the song did not start";
        close(pty.master);
        pty.master = -1;
        const auto result = wait_player(pid, dir);
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.err,
                  "varnolo: COM1 (" + pty.slave +
                      "): cannot write: Input/output error; further bytes are dropped\n");
        EXPECT_NE(result.out.find("Total Step"), std::string::npos) << result.out;
    }
}

// A FIFO named as the device is written to, never read by the player itself: its reader gets
// the song; with no reader yet the player says so once and waits for one (a stop signal ends
// the wait); a reader that leaves is a device that fails.
class FifoRun : public testing::Test {
  protected:
    void SetUp() override {
        cable_song().write(dir + "/song.mid");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    }
    // Reads the FIFO to its end on a thread of its own: `limit` bytes, then it leaves. The FIFO
    // is open for reading when this returns, so a player started next finds its reader there;
    // the end is a writer that has come and gone (poll says so only then). The player is not
    // given it: a reader of its own would keep a reader that left from being seen.
    void start_reader(size_t limit = std::string::npos) {
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        reader = std::thread([this, fd, limit] {
            char buffer[4096];
            while (got.size() < limit) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
                const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - got.size()));
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
            reader_done = true;
        });
    }
    // Waits for the reader's end; one still waiting for a writer (a player that never opened
    // the FIFO) is let go.
    void finish_reader() {
        if (!reader.joinable()) return;
        while (!reader_done) {
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader.join();
    }
    void TearDown() override { finish_reader(); }
    const std::string waiting_line() const {
        return "varnolo: COM1 (" + fifo + "): no program reads the FIFO; waiting for one\n";
    }
    std::string dir = scratch_dir();
    std::string fifo = dir + "/fifo";
    std::thread reader;
    std::atomic<bool> reader_done{false};
    std::string got;
};

TEST_F(FifoRun, ItsReaderGetsTheSong) {
    const std::string expected = captured_line(dir, "F10 +3s F9 y");
    start_reader();
    const auto result =
        run_player(dir, {"song"}, {{"VARNOLO_COM1", fifo}, {"VARNOLO_KEYS", "F10 +3s F9 y"}});
    finish_reader();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(got == expected) << "the reader got " << got.size() << " bytes";
}

TEST_F(FifoRun, WithNoReaderThePlayerSaysSoAndWaitsForOne) {
    const std::string expected = captured_line(dir, "F10 +3s F9 y");
    const pid_t pid =
        start_player(dir, {"song"}, {{"VARNOLO_COM1", fifo}, {"VARNOLO_KEYS", "F10 +3s F9 y"}});
    EXPECT_TRUE(wait_until([&] { return read_text(dir + "/stderr.txt") == waiting_line(); }));
    start_reader();
    const auto result = wait_player(pid, dir);
    finish_reader();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, waiting_line());
    EXPECT_TRUE(got == expected) << "the reader got " << got.size() << " bytes";
}

TEST_F(FifoRun, AStopSignalEndsTheWaitForAReader) {
    const pid_t pid =
        start_player(dir, {"song"}, {{"VARNOLO_COM1", fifo}, {"VARNOLO_KEYS", "F10 +3s F9 y"}});
    EXPECT_TRUE(wait_until([&] { return read_text(dir + "/stderr.txt") == waiting_line(); }));
    kill(pid, SIGTERM);
    const auto result = wait_player(pid, dir);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    // The device opens once the song has loaded and passed its check.
    EXPECT_EQ(result.out, "Now Loading...\n");
    EXPECT_EQ(result.err, waiting_line());
}

TEST_F(FifoRun, AReaderThatLeavesIsADeviceThatFails) {
    long_song().write(dir + "/song.mid");
    start_reader(3);
    const auto result = run_player(
        dir, {"song"},
        {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_COM1", fifo}, {"VARNOLO_KEYS", "F10 +2s F9 y"}});
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "varnolo: COM1 (" + fifo +
                              "): cannot write: Broken pipe; further bytes are dropped\n");
    EXPECT_EQ(got.size(), 3u);
}

// A second player started on the device of one that plays is refused, and the first one's
// song reaches the far end whole, with nothing of the second's between its bytes.
TEST(DeviceBackendRun, ASecondPlayerOnTheSameDeviceIsRefused) {
    const std::string dir = scratch_dir();
    cable_song().write(dir + "/song.mid");
    const std::string expected = captured_line(dir, "F10 +3s F9 y");
    far_end cable;
    const pid_t first = start_player(dir, {"song"},
                                     {{"VARNOLO_CLOCK", "real"},
                                      {"VARNOLO_COM1", cable.slave_path},
                                      {"VARNOLO_KEYS", "F10 +3s F9 y"}});
    // The first has the device once the song's first bytes have come.
    EXPECT_TRUE(wait_for_bytes(cable, 1));
    const std::string second_dir = scratch_dir();
    cable_song().write(second_dir + "/song.mid");
    const auto second = run_player(second_dir, {"song"},
                                   {{"VARNOLO_CLOCK", "real"},
                                    {"VARNOLO_COM1", cable.slave_path},
                                    {"VARNOLO_KEYS", "F10 +1s F9 y"}});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "Now Loading...\n"); // the device opens once the song has loaded
    EXPECT_EQ(second.err,
              "varnolo: VARNOLO_COM1: " + cable.slave_path + " is in use by another program\n");
    const auto result = wait_player(first, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<uint8_t> bytes = cable.all_received();
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == expected)
        << "the far end got other bytes than the song's";
}

// Both ports named for one device, by the same name or another (a link, as /dev/serial/by-id
// gives): refused before anything opens, saying so, not that another program has it. The
// memory devices are everyone's, so both ports may lead to /dev/null.
TEST(DeviceBackendRun, OneDeviceForBothPortsIsRefusedAsSuch) {
    const std::string dir = scratch_dir();
    cable_song().write(dir + "/song.mid");
    far_end cable;
    ASSERT_EQ(symlink(cable.slave_path.c_str(), (dir + "/by-id").c_str()), 0);
    for (const std::string& second : {cable.slave_path, dir + "/by-id"}) {
        SCOPED_TRACE(second);
        const auto r = run_player(dir, {"song"},
                                  {{"VARNOLO_COM1", cable.slave_path},
                                   {"VARNOLO_COM2", second},
                                   {"VARNOLO_KEYS", "F10 +1s F9 y"}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varnolo: VARNOLO_COM2: " + second +
                             " is the device that VARNOLO_COM1 names (" + cable.slave_path +
                             "); the two ports cannot share one\n");
    }
    EXPECT_TRUE(cable.all_received().empty());
    const auto both_null = run_player(dir, {"song"},
                                      {{"VARNOLO_COM1", "/dev/null"},
                                       {"VARNOLO_COM2", "/dev/null"},
                                       {"VARNOLO_KEYS", "F10 +1s F9 y"}});
    EXPECT_EQ(both_null.status, 0) << both_null.err;
}

} // namespace
