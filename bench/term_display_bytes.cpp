// How many bytes a second the panel in a terminal writes while the dense demonstration song
// plays (the goal: under 20 KB/s), at the full scale and at 80x24. The player and the song are
// taken from beside this program: varnolo and songs/demo.mid of the same build.
#include "bench_util.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bench;

// Reads the pseudo-terminal for `seconds`; returns how many bytes came.
size_t drain(int master, double seconds) {
    size_t bytes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 10);
        char buffer[65536];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) bytes += size_t(n);
    }
    return bytes;
}

// Args: terminal columns, rows. One iteration plays ten seconds of the song.
void TermDisplayBytesPerSecond(benchmark::State& state) {
    const std::string player = current_player();
    const std::string song = demo_song().string();
    if (access(player.c_str(), X_OK) != 0 || access(song.c_str(), R_OK) != 0) {
        state.SkipWithError("no varnolo or songs/demo.mid beside the benchmark");
        return;
    }
    constexpr double play_seconds = 10;
    for (auto _ : state) {
        const pseudo_terminal terminal =
            open_pseudo_terminal(int(state.range(0)), int(state.range(1)));
        if (terminal.master < 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const int master = terminal.master;
        fcntl(master, F_SETFL, O_NONBLOCK);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!take_terminal(terminal.slave_name)) _exit(127);
            setenv("TERM", "xterm-256color", 1);
            setenv("VARNOLO_VIDEO", "term", 1);
            setenv("VARNOLO_CLOCK", "real", 1);
            setenv("VARNOLO_COM1", "null", 1);
            setenv("VARNOLO_COM2", "null", 1);
            unsetenv("VARNOLO_KEYS");
            execl(player.c_str(), player.c_str(), song.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const size_t first_panel = drain(master, 1.0);
        const char f10[] = "\x1b[21~";
        if (write(master, f10, sizeof f10 - 1) < 0) state.SkipWithError("cannot type");
        const size_t playing = drain(master, play_seconds);
        kill(pid, SIGTERM);
        drain(master, 0.3);
        waitpid(pid, nullptr, 0);
        close(master);
        state.counters["first_panel_bytes"] = double(first_panel);
        state.counters["bytes_per_second"] = double(playing) / play_seconds;
    }
}
BENCHMARK(TermDisplayBytesPerSecond)
    ->Args({160, 51})
    ->Args({80, 24})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
