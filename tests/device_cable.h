// A pseudo-terminal pair standing in for the cable to a device: the backend opened on the slave,
// a far end that reads the master as bytes come, and a song that a terminal not set raw would
// change.
#pragma once
#include "host/line/device_backend.h"
#include "host/line/device_line.h"
#include "host/line/port_label.h"
#include "player_checks.h"
#include "song_builder.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline const port_label test_port{"COM1", "VARNOLO_COM1"};

// A pseudo-terminal pair: the backend opens the slave by name, the test reads the master.
class DeviceBackend : public testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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

// The reset messages of the stop sequence, as the far end reads them.
inline std::string resets() {
    const std::vector<uint8_t> bytes = stop_sequence_bytes();
    return std::string(bytes.begin(), bytes.end());
}

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
inline song_builder cable_song() {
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
