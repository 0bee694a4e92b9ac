// The host's real-time clock: the monotonic clock in machine units since the process began,
// an absolute sleep that ends early when a watched input source has something, and local time.
#include "host/process/real_clock.h"
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

struct input_watch {
    bool (*input_waiting)(void* self);
    void* self;
    int wake_fd;                // -1: none
    machine_time (*due)(void*); // nullptr: none
};
static std::vector<input_watch> watches;
static bool timer_unusable = false; // no timer descriptor: sleeps are cut into slices

// While input is watched, sleeps are cut into slices this long so a key ends them promptly.
static constexpr uint64_t watch_slice_ns = 4'000'000;

static uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

static const uint64_t start_ns = monotonic_ns();

machine_time real_clock_now() {
    const unsigned __int128 ns = monotonic_ns() - start_ns;
    return static_cast<machine_time>(ns * units_per_second / 1'000'000'000u);
}

static uint64_t units_to_ns_ceil(machine_time t) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(t) * 1'000'000'000u;
    const unsigned __int128 ns = (scaled + units_per_second - 1) / units_per_second;
    constexpr uint64_t limit = uint64_t{1} << 62; // beyond any run: sleep "forever"
    return ns > limit ? limit : static_cast<uint64_t>(ns);
}

static bool input_waiting() {
    for (const input_watch& watch : watches)
        if (watch.input_waiting(watch.self)) return true;
    return false;
}

// Each watched source wakes the sleep itself: by its descriptor or by its due time.
static bool every_watch_wakes_itself() {
    if (watches.empty() || timer_unusable) return false;
    for (const input_watch& watch : watches)
        if (watch.wake_fd < 0 && !watch.due) return false;
    return true;
}

// The earliest time a source wants to be looked at, as nanoseconds on the monotonic clock;
// never sooner than a millisecond from now, so that a source that cannot act yet does not spin.
static uint64_t watches_due_ns(uint64_t now_ns, uint64_t wake_ns) {
    uint64_t due_ns = wake_ns;
    for (const input_watch& watch : watches) {
        if (!watch.due) continue;
        const machine_time due = watch.due(watch.self);
        if (due != real_clock_never) due_ns = std::min(due_ns, start_ns + units_to_ns_ceil(due));
    }
    return std::max(due_ns, std::min(wake_ns, now_ns + 1'000'000));
}

// Waits until wake_ns (absolute, on the monotonic clock) or until a watched descriptor becomes
// readable; the timer descriptor wakes as exactly as an absolute sleep. False when a signal
// ended the wait. A descriptor that fails is not waited on from then on: its source, left with
// no way to wake the sleep, is looked at every slice.
static bool wait_on_descriptors(uint64_t wake_ns) {
    static const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec at{{0, 0},
                        {static_cast<time_t>(wake_ns / 1'000'000'000u),
                         static_cast<long>(wake_ns % 1'000'000'000u)}};
    if (timer < 0 || timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
        timer_unusable = true;
        return true;
    }
    static std::vector<pollfd> fds;
    fds.clear();
    for (const input_watch& watch : watches) fds.push_back({watch.wake_fd, POLLIN, 0}); // -1: none
    fds.push_back({timer, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) return errno != EINTR;
    for (size_t i = 0; i < watches.size(); ++i)
        if (watches[i].wake_fd >= 0 && (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)))
            watches[i].wake_fd = -1;
    return true;
}

void real_clock_sleep_until(machine_time t) {
    // Wake-ups as close to the deadline as the host allows, not within its default 50 us slack.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
    const uint64_t wake_ns = start_ns + units_to_ns_ceil(t);
    for (;;) {
        // The time first: once it has come the sleep ends whatever is waiting, and the caller
        // looks at its input itself (a wake-up on time saves a look at every source).
        const uint64_t now_ns = monotonic_ns();
        if (now_ns >= wake_ns || input_waiting()) return;
        if (every_watch_wakes_itself()) {
            if (!wait_on_descriptors(watches_due_ns(now_ns, wake_ns))) return;
            continue;
        }
        uint64_t until_ns = wake_ns;
        if (!watches.empty() && wake_ns - now_ns > watch_slice_ns)
            until_ns = now_ns + watch_slice_ns;
        timespec ts{static_cast<time_t>(until_ns / 1'000'000'000u),
                    static_cast<long>(until_ns % 1'000'000'000u)};
        // A signal ends the sleep early so the machine can notice it at its next safe point.
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) return;
    }
}

uint32_t real_local_seconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) % 86400;
}

void real_clock_watch_input(bool (*input_waiting)(void* self), void* self, int wake_fd,
                            machine_time (*due)(void* self)) {
    if (input_waiting) watches.push_back({input_waiting, self, wake_fd, due});
}
