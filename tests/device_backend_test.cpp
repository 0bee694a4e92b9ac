// The device backend through the serial_backend record, with a pseudo-terminal pair standing in
// for the cable: the line settings the far end sees, the bytes it receives, a cable pulled
// out, a device that is not a terminal, and a device that does not open.
#include "host/device_line.h"
#include "host/host.h"
#include "player_run.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
        ASSERT_TRUE(open_device_backend(slave_path, backend, error)) << error;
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

TEST(DeviceBackendRaw, ADeviceThatIsNotATerminalGetsTheBytesAsTheyCome) {
    const std::string path = scratch_dir() + "/midi-device";
    std::ofstream(path).close();
    serial_backend b;
    std::string error;
    ASSERT_TRUE(open_device_backend(path, b, error)) << error;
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
    EXPECT_FALSE(open_device_backend(path, b, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

} // namespace
