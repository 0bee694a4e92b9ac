// The device backend through the serial_backend record, with a pseudo-terminal pair standing in
// for the cable: the line settings the far end sees, the bytes it receives, a cable pulled
// out, a far end that stops reading, a device that is not a terminal, a device that does not
// open; and songs played to the pseudo-terminal in virtual time and, through the player, in real
// time, with the terminal's settings put back however the run ends.
#include "console/channel_strips.h"
#include "host/device_line.h"
#include "host/host.h"
#include "host/song_files.h"
#include "machine/cpu.h"
#include "pc/serial_port.h"
#include "player_checks.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include "song_builder.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

static const port_label test_port{"COM1", "VARNOLO_COM1"};

namespace {

// A pseudo-terminal pair: the backend opens the slave by name, the test reads the master.
class DeviceBackend : public testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0) << std::strerror(errno);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave_path = ptsname(master);
        std::string error;
        ASSERT_TRUE(open_device_backend(slave_path, test_port, backend, error)) << error;
    }
    void TearDown() override {
        if (backend.close) backend.close(backend.self, 0);
        if (master >= 0) close(master);
    }

    // Everything the master side can read within `wait_ms` of quiet.
    std::string drain(int wait_ms = 200) {
        std::string got;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN)) {
            char buffer[256];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    int master = -1;
    std::string slave_path;
    serial_backend backend{};
};

// Standard error of this process, caught in a file while the object lives.
class stderr_catch {
  public:
    stderr_catch() : path_(scratch_dir() + "/stderr.txt") {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~stderr_catch() { restore(); }
    std::string text() {
        restore();
        return read_text(path_);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

struct line_case {
    const char* name;
    serial_line line;
    speed_t speed;  // what the terminal is set to
    tcflag_t frame; // CSIZE, PARENB, PARODD, CMSPAR and CSTOPB as set
};
// A case prints as its name in the test log.
void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name;
}

class DeviceLine : public DeviceBackend, public testing::WithParamInterface<line_case> {};

TEST_P(DeviceLine, SetsTheTerminalRawToTheUartsRateAndFrame) {
    const line_case& c = GetParam();
    stderr_catch errors;
    backend.settings(backend.self, c.line, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0); // the master reflects the slave's settings
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    // A pseudo-terminal keeps the stop bits but always reads 8 data bits without parity.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), CS8 | (c.frame & CSTOPB));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL | ISTRIP));
    // A pseudo-terminal has no modem lines; DTR and RTS are left out without a complaint.
    EXPECT_EQ(errors.text(), "");
}

// The whole frame as a serial port gets it.
TEST_P(DeviceLine, MapsTheFrameOntoTermios) {
    const line_case& c = GetParam();
    termios t{};
    t.c_cflag = CRTSCTS | HUPCL;
    t.c_lflag = ICANON | ECHO;
    termios_for_line(c.line, t);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.frame);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DeviceLine,
    testing::Values(
        line_case{"Playing", {38400, 8, 'N', 1, true, true}, B38400, CS8},
        line_case{"Stopped", {2400, 8, 'N', 1, true, true}, B2400, CS8},
        line_case{"AtPowerOn", {2400, 8, 'N', 1, false, false}, B2400, CS8},
        line_case{"SevenEvenTwo", {9600, 7, 'E', 2, false, true}, B9600, CS7 | PARENB | CSTOPB},
        line_case{"FiveOdd", {1200, 5, 'O', 1, true, false}, B1200, CS5 | PARENB | PARODD},
        line_case{"SixMark", {4800, 6, 'M', 1, true, true}, B4800, CS6 | PARENB | CMSPAR | PARODD},
        line_case{"EightSpace", {19200, 8, 'S', 1, true, true}, B19200, CS8 | PARENB | CMSPAR},
        // Rates with no terminal speed of their own take the nearest standard one.
        line_case{"Divisor5", {23040, 8, 'N', 1, true, true}, B19200, CS8},
        line_case{"Divisor7", {16457, 8, 'N', 1, true, true}, B19200, CS8},
        line_case{"Divisor1", {115200, 8, 'N', 1, true, true}, B115200, CS8},
        line_case{"DivisorMax", {1, 8, 'N', 1, true, true}, B50, CS8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceBackend, TheFarEndReceivesEveryByteUnchangedAndInOrder) {
    stderr_catch errors;
    backend.settings(backend.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    std::string sent;
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 256; ++v) {
            backend.byte(backend.self, static_cast<uint8_t>(v), 0);
            sent.push_back(static_cast<char>(v));
        }
    EXPECT_TRUE(drain() == sent) << "the bytes were changed on the way";
    EXPECT_EQ(errors.text(), "");
}

TEST_F(DeviceBackend, APulledCableIsSaidOnceAndLaterBytesAreDropped) {
    stderr_catch errors;
    backend.settings(backend.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    backend.byte(backend.self, 0x90, 0);
    EXPECT_EQ(drain(), "\x90");
    close(master); // the far end goes away: writes to the slave fail
    master = -1;
    for (int i = 0; i < 100; ++i) backend.byte(backend.self, 0x3C, 0);
    backend.settings(backend.self, serial_line{2400, 8, 'N', 1, true, true}, 0);
    const std::string text = errors.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(slave_path), std::string::npos) << text;
}

// The reset messages of the stop sequence, as the far end reads them.
std::string resets() {
    const std::vector<uint8_t> bytes = stop_sequence_bytes();
    return std::string(bytes.begin(), bytes.end());
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Note ons in running status, far more than the pseudo-terminal and the queue hold.
void send_running_notes(serial_backend& b, int count) {
    b.byte(b.self, 0x90, 0);
    for (int i = 0; i < count; ++i) {
        b.byte(b.self, 0x3C, 0);
        b.byte(b.self, 0x64, 0);
    }
}

TEST_F(DeviceBackend, AFarEndThatStopsReadingIsSaidOnceAndGetsTheResetsWhenItReadsAgain) {
    stderr_catch errors;
    backend.settings(backend.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    const auto start = std::chrono::steady_clock::now();
    send_running_notes(backend, 100000); // nobody reads: the device stalls and bytes are dropped
    EXPECT_LT(seconds_since(start), 10.0) << "the machine was held up by the device";
    drain(); // the far end reads again, and reads what its side still held
    // The tail of a running-status message is not sent; the next message is, after the resets.
    for (uint8_t v : {0x3C, 0x64, 0x3C, 0x91, 0x40, 0x40, 0x40, 0x00})
        backend.byte(backend.self, v, 0);
    EXPECT_TRUE(drain() == resets() + std::string("\x91\x40\x40\x40\x00", 5))
        << "the far end did not get the resets and then the next message";
    const std::string text = errors.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("COM1 (" + slave_path + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("taken nothing"), std::string::npos) << text;
}

TEST_F(DeviceBackend, AtTheCloseAFarEndThatDoesNotReadStillGetsTheResetsLast) {
    stderr_catch errors;
    backend.settings(backend.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    // A note left sounding in the middle of bytes the far end never reads.
    send_running_notes(backend, 100000);
    const auto start = std::chrono::steady_clock::now();
    backend.close(backend.self, 0);
    backend = serial_backend{};
    EXPECT_LT(seconds_since(start), 1.0) << "the close waited for the device";
    const std::string got = drain();
    EXPECT_TRUE(ends_with(got, resets())) << "the resets are not the last bytes";
    // What the far end's side held before the close is dropped, all but what it had taken in.
    EXPECT_LT(got.size(), 8192u);
}

TEST(DeviceBackendFifo, AFifoThatNobodyReadsDoesNotHoldTheMachine) {
    const std::string path = scratch_dir() + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    serial_backend b;
    std::string error;
    ASSERT_TRUE(open_device_backend(path, test_port, b, error)) << error;
    stderr_catch errors;
    b.settings(b.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    const auto start = std::chrono::steady_clock::now();
    send_running_notes(b, 100000);
    b.close(b.self, 0);
    EXPECT_LT(seconds_since(start), 10.0) << "the machine was held up by the device";
    const std::string text = errors.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("COM1 (" + path + ")"), std::string::npos) << text;
}

TEST(DeviceBackendRaw, ADeviceThatIsNotATerminalGetsTheBytesAsTheyCome) {
    const std::string path = scratch_dir() + "/midi-device";
    std::ofstream(path).close();
    serial_backend b;
    std::string error;
    ASSERT_TRUE(open_device_backend(path, test_port, b, error)) << error;
    stderr_catch errors;
    b.settings(b.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    for (uint8_t v : {0x90, 0x3C, 0x64, 0x0A, 0x0D, 0x11}) b.byte(b.self, v, 0);
    b.settings(b.self, serial_line{2400, 8, 'N', 1, true, true}, 0);
    b.close(b.self, 0);
    EXPECT_EQ(read_text(path), "\x90\x3C\x64\x0A\x0D\x11");
    EXPECT_EQ(errors.text(), "");
}

TEST(DeviceBackendRaw, ADeviceThatDoesNotOpenIsAnError) {
    serial_backend b;
    std::string error;
    const std::string path = scratch_dir() + "/no/such/tty";
    EXPECT_FALSE(open_device_backend(path, test_port, b, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// The far end of the cable: reads the master side as bytes come, and notes the line's rate
// as the master sees it at each read.
class cable_reader {
  public:
    explicit cable_reader(int master) : master_(master), thread_([this] { run(); }) {}
    ~cable_reader() { finish(); }
    // Reads what is left, then stops.
    void finish() {
        if (!thread_.joinable()) return;
        done_ = true;
        thread_.join();
    }
    std::string bytes() const { return bytes_; }
    speed_t speed_at_first_byte() const { return first_speed_; }
    speed_t speed_now() const {
        termios t{};
        tcgetattr(master_, &t);
        return cfgetospeed(&t);
    }

  private:
    void run() {
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready == 1 && (p.revents & POLLIN)) {
                char buffer[512];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    if (bytes_.empty()) first_speed_ = speed_now();
                    bytes_.append(buffer, static_cast<size_t>(n));
                    continue;
                }
            }
            if (done_) return; // quiet since the end was asked for
            if (ready == 1 && !(p.revents & POLLIN)) usleep(5000); // the slave is closed
        }
    }
    int master_;
    std::string bytes_;
    speed_t first_speed_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A song with something of everything, and data bytes that a terminal not set raw would
// change or act on (line feed, carriage return, XON, XOFF, Ctrl-C, DEL).
song_builder cable_song() {
    song_builder song;
    song.division = 96;
    song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
        .event(0, {0xC0, 0x00})
        .event(0, {0xB0, 0x0A, 0x0D})
        .event(10, {0x90, 0x11, 0x13})
        .event(0, {0x90, 0x03, 0x7F})
        .event(20, {0xE0, 0x03, 0x7F})
        .event(30, {0x91, 0x0A, 0x0D})
        .event(36, {0x80, 0x11, 0x00})
        .event(0, {0x81, 0x0A, 0x00})
        .end(48);
    return song;
}

// Between the UART and the device: records what the UART hands over, and the rate the far end
// sees just after each change of the line settings.
struct line_tap {
    serial_backend device;
    int master;
    std::string bytes;
    std::vector<std::pair<uint32_t, speed_t>> settings_seen; // the UART's rate, the master's

    serial_backend backend() {
        serial_backend b;
        b.self = this;
        b.settings = [](void* self, const serial_line& line, machine_time t) {
            auto* tap = static_cast<line_tap*>(self);
            tap->device.settings(tap->device.self, line, t);
            termios seen{};
            tcgetattr(tap->master, &seen);
            tap->settings_seen.push_back({line.baud, cfgetospeed(&seen)});
        };
        b.byte = [](void* self, uint8_t value, machine_time start) {
            auto* tap = static_cast<line_tap*>(self);
            tap->bytes.push_back(static_cast<char>(value));
            tap->device.byte(tap->device.self, value, start);
        };
        b.close = [](void* self, machine_time t) {
            auto* tap = static_cast<line_tap*>(self);
            tap->device.close(tap->device.self, t);
        };
        return b;
    }
};

TEST_F(DeviceBackend, ASongPlayedInVirtualTimeReachesTheFarEndAsTheUartSentIt) {
    const std::string dir = scratch_dir();
    cable_song().write(dir + "/song.mid");
    line_tap tap{backend, master, {}, {}};
    backend = serial_backend{}; // the machine closes it now
    cable_reader far_end(master);

    machine_wiring wiring;
    wiring.virtual_time = true;
    song_files files;
    wiring.files = song_file_system(files);
    wiring.com[0] = tap.backend();
    open_null_backend(wiring.com[1]);
    machine_start(wiring);
    reset_program_globals();
    for (auto& strip : channel_strips) strip.enabled = 1;
    init_meta_handlers();
    install_meta_handlers();
    allocate_song_buffer();
    ASSERT_EQ(load_song((dir + "/song.mid").c_str()), 1);
    ASSERT_EQ(check_song(), 0);
    ASSERT_EQ(toggle_playback(), 1);
    while (playing && machine_now() < 60 * units_per_second) {
        service_playback();
        cpu_relax();
    }
    EXPECT_EQ(playing, 0) << "the song did not stop by itself";
    release_song();
    machine_shutdown();
    far_end.finish();

    ASSERT_GT(tap.bytes.size(), 112u);
    EXPECT_TRUE(far_end.bytes() == tap.bytes) << "the far end got other bytes than the UART sent";
    // At power-on, while playing, after the stop: the far end's rate follows the UART's.
    const std::vector<std::pair<uint32_t, speed_t>> expected = {
        {2400, B2400}, {38400, B38400}, {2400, B2400}};
    EXPECT_EQ(tap.settings_seen, expected);
}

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
    pty_pair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
    }
    ~pty_pair() {
        if (master >= 0) close(master);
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

TEST(DeviceBackendRun, ADeviceThatStopsTakingBytesIsSaidOnceAndTheRunGoesOn) {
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
        EXPECT_EQ(result.status, 0) << result.err;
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
    for (int wait_ms : {300, 1200}) { // filling the device, or waiting for it to take bytes
        SCOPED_TRACE(wait_ms);
        const pid_t pid = start_player(
            dir, {"song"}, {{"VARNOLO_COM1", pty.slave}, {"VARNOLO_KEYS", "F10 +25s F9 y"}});
        usleep(static_cast<useconds_t>(wait_ms) * 1000);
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
    int signal_after_ms;  // 0: no signal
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
    if (c.signal_after_ms) {
        usleep(static_cast<useconds_t>(c.signal_after_ms) * 1000);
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
    testing::Values(way_out{"Quit", "real", "F10 +1s F9 y", true, 0, 0, 0},
                    way_out{"ScriptUsedUp", "virtual", "F10 +1s", true, 0, 0, 3},
                    way_out{"Interrupted", "real", "F10 +20s F9 y", true, 500, SIGINT, 130},
                    way_out{"TerminatedWhileStalled", "virtual", "F10 +25s F9 y", false, 1500,
                            SIGTERM, 128 + SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
