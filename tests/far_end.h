// The far end of a serial cable for a run of the player: a pseudo-terminal pair whose slave the
// player opens as its device, and a reader that takes everything the player writes as it comes.
#pragma once
#include "player_run.h"
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
        slave_path = ptsname(master);
        // Held open here, so the master does not see a hang-up between the player's opens.
        keeper = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    // Whether the line's settings are as `before` (the rate, the frame, the modes).
    bool settings_are(const termios& before) const {
        termios now{};
        return tcgetattr(master, &now) == 0 && now.c_iflag == before.c_iflag &&
               now.c_oflag == before.c_oflag && now.c_cflag == before.c_cflag &&
               now.c_lflag == before.c_lflag && cfgetospeed(&now) == cfgetospeed(&before);
    }
    termios settings() const {
        termios now{};
        tcgetattr(master, &now);
        return now;
    }
    int keeper = -1;
    std::atomic<bool> done{false};
};

// Waits until the far end has received `count` bytes.
inline bool wait_for_bytes(far_end& cable, size_t count) {
    return wait_until([&] { return cable.count() >= count; });
}
