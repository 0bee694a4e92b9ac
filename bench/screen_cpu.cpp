// The share of a core the player takes while it shows the panel and the demonstration song
// plays (or the panel stands still): in a window under a virtual X server (Xvfb, the software
// renderer) and in a terminal (a pseudo-terminal read here). The reference, in the same run:
// a process that does nothing but wake as often as the player woke, on a timer descriptor
// polled with the same kind of descriptor (a pipe, a terminal), which is the least that many
// wake-ups cost on this machine.
#include "bench_util.h"
#include <atomic>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace bench;

// Wakes `rate` times a second until killed, as the player sleeps: an absolute timer armed
// each time, polled with `fd`.
[[noreturn]] void wake_only(double rate, int fd) {
    const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ns = uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
    const auto step = static_cast<uint64_t>(1e9 / std::max(rate, 1.0));
    for (;;) {
        ns += step;
        const itimerspec at{{0, 0}, {time_t(ns / 1'000'000'000u), long(ns % 1'000'000'000u)}};
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
        pollfd fds[2] = {{fd, POLLIN, 0}, {timer, POLLIN, 0}};
        poll(fds, 2, -1);
        uint64_t expirations = 0;
        if ((fds[1].revents & POLLIN) && read(timer, &expirations, sizeof expirations) < 0) {
        }
    }
}

double bare_wakeups_percent(double rate, int fd, double span) {
    const pid_t pid = fork();
    if (pid == 0) wake_only(rate, fd);
    usleep(500'000);
    const cpu_share share = measure_cpu(pid, span);
    end_child(pid);
    return share.percent;
}

// A virtual X server of our own, on the first free display from :91.
struct x_server {
    pid_t pid = -1;
    std::string display;
    x_server() {
        for (int n = 91; n < 120; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "X%d", n);
            const fs::path socket = fs::path("/tmp/.X11-unix") / name;
            if (fs::exists(socket)) continue;
            display = name;
            display[0] = ':';
            pid = spawn({"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {});
            for (int i = 0; i < 100 && !fs::exists(socket); ++i) usleep(20'000);
            if (fs::exists(socket)) return;
            end_child(pid);
            pid = -1;
        }
    }
    ~x_server() {
        if (pid > 0) end_child(pid);
    }
};

env_list panel_run(bool playing, double span) {
    std::string keys = playing ? "F10 +" : "+";
    keys += std::to_string(int(span) + 10);
    keys += "s F9 y";
    return {{"VARNOLO_CLOCK", "real"},
            {"VARNOLO_COM1", "capture:" + (scratch() / "screen.txt").string()},
            {"VARNOLO_COM2", "null"},
            {"VARNOLO_KEYS", keys}};
}

void report(benchmark::State& state, const cpu_share& player, double bare) {
    state.counters["cpu_percent"] = player.percent;
    state.counters["wakeups_per_s"] = player.wakeups_per_s;
    state.counters["bare_wakeups_percent"] = bare;
}

// Arg: 1 playing, 0 stopped.
void WindowCpuUnderXvfb(benchmark::State& state) {
    if (!have_demo(state)) return;
    const x_server x;
    if (x.pid < 0) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const double span = seconds(15, 2);
    cpu_share player;
    double bare = 0;
    for (auto _ : state) {
        env_list env = panel_run(state.range(0) == 1, span);
        env.push_back({"DISPLAY", x.display});
        env.push_back({"VARNOLO_VIDEO", "sdl"});
        const pid_t pid = spawn({current_player(), demo_song().string()}, env);
        usleep(4'000'000);
        player = measure_cpu(pid, span);
        end_child(pid);
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) break;
        bare = bare_wakeups_percent(player.wakeups_per_s, pipe_fds[0], span);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    report(state, player, bare);
}
BENCHMARK(WindowCpuUnderXvfb)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// Arg: 1 playing, 0 stopped. The panel at full scale (170x55); what it writes is read here and
// thrown away.
void TerminalCpu(benchmark::State& state) {
    if (!have_demo(state)) return;
    const double span = seconds(15, 2);
    cpu_share player;
    double bare = 0;
    for (auto _ : state) {
        const pseudo_terminal terminal = open_pseudo_terminal(170, 55);
        if (terminal.master < 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const int master = terminal.master;
        const std::string& slave = terminal.slave_name;
        const env_list env = panel_run(state.range(0) == 1, span) +
                             env_list{{"VARNOLO_VIDEO", "term"}, {"TERM", "xterm-256color"}};
        const pid_t pid = fork();
        if (pid == 0) {
            if (!take_terminal(slave)) _exit(127);
            for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            const std::string player_path = current_player(), song = demo_song().string();
            execl(player_path.c_str(), player_path.c_str(), song.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::atomic<bool> reading{true};
        std::thread drain([&] {
            char buffer[65536];
            while (reading) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
            }
        });
        usleep(4'000'000);
        player = measure_cpu(pid, span);
        end_child(pid);
        reading = false;
        drain.join();
        // The same kind of descriptor for the bare wake-ups: the terminal.
        const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
        bare = bare_wakeups_percent(player.wakeups_per_s, tty, span);
        close(tty);
        close(master);
    }
    report(state, player, bare);
}
BENCHMARK(TerminalCpu)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
