// The device backend through the serial_backend record, with a pseudo-terminal pair standing in
// for the cable: the line settings the far end sees, the bytes it receives, a cable pulled
// out, a far end that stops reading, a device that is not a terminal, a device that does not
// open; and a song played to the pseudo-terminal in virtual time.
#include "console/channel_strips.h"
#include "device_cable.h"
#include "host/line/device_backend.h"
#include "host/line/device_line.h"
#include "host/line/null_backend.h"
#include "host/songs/song_files.h"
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

namespace {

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
    // A reader that has it open and never reads: the pipe fills.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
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
    close(reader);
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

} // namespace
