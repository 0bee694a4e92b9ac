// The host's console on descriptors: a write goes out whole even when signals cut it into
// pieces, and a read that waits ends on a signal, as a stop signal at the name prompt needs.
#include "host/process/standard_console.h"
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

void on_alarm(int) {}

// SIGALRM every `interval_us` on a handler that does not restart what it interrupts; put back
// as it was when the scope ends.
struct alarm_ticks {
    struct sigaction saved {};
    explicit alarm_ticks(long interval_us) {
        struct sigaction action {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &saved);
        const itimerval ticks{{0, interval_us}, {0, interval_us}};
        setitimer(ITIMER_REAL, &ticks, nullptr);
    }
    ~alarm_ticks() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &saved, nullptr);
    }
};

TEST(StandardConsole, AWriteCutShortBySignalsGoesOutWhole) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The reader does not take the signals: they interrupt the writer, blocked on a full pipe.
    sigset_t alarm_only, before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, &before);
    std::string received;
    std::thread reader([&] {
        char block[4096];
        for (ssize_t n; (n = read(pipe_fds[0], block, sizeof block)) > 0;)
            received.append(block, static_cast<size_t>(n));
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    std::string text(16 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    console_descriptors descriptors{-1, pipe_fds[1]};
    const console_io console = descriptor_console(descriptors);
    int32_t written = 0;
    {
        const alarm_ticks ticks(100);
        written = console.write(console.self, reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<int32_t>(text.size()));
    }
    close(pipe_fds[1]);
    reader.join();
    close(pipe_fds[0]);
    EXPECT_EQ(written, static_cast<int32_t>(text.size()));
    EXPECT_TRUE(received == text) << "received " << received.size() << " bytes of " << text.size();
}

TEST(StandardConsole, ReadsGiveWhatCameAndASignalEndsAWaitingRead) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    console_descriptors descriptors{pipe_fds[0], -1};
    const console_io console = descriptor_console(descriptors);
    uint8_t into[16];
    ASSERT_EQ(write(pipe_fds[1], "song\nrest", 9), 9);
    EXPECT_EQ(console.read(console.self, into, 4), 4);
    EXPECT_EQ(std::memcmp(into, "song", 4), 0);
    EXPECT_EQ(console.read(console.self, into, sizeof into), 5);
    EXPECT_EQ(std::memcmp(into, "\nrest", 5), 0);
    {
        // Nothing comes: only a signal can end the read.
        const alarm_ticks ticks(20000);
        EXPECT_EQ(console.read(console.self, into, sizeof into), -1);
    }
    close(pipe_fds[1]);
    EXPECT_EQ(console.read(console.self, into, sizeof into), 0) << "the end of input";
    close(pipe_fds[0]);
    EXPECT_EQ(console.read(console.self, into, sizeof into), -1) << "a closed descriptor";
}

} // namespace
