// How many bytes a second the panel in a terminal writes while the dense demonstration song
// plays (the goal: under 20 KB/s), at the full scale and at 80x24. The player and the song are
// taken from beside this program: varnolo and songs/demo.mid of the same build.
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

std::string build_dir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.find_last_of('/'));
}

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
    const std::string dir = build_dir();
    const std::string player = dir + "/varnolo";
    const std::string song = dir + "/songs/demo.mid";
    if (access(player.c_str(), X_OK) != 0 || access(song.c_str(), R_OK) != 0) {
        state.SkipWithError("no varnolo or songs/demo.mid beside the benchmark");
        return;
    }
    constexpr double play_seconds = 10;
    for (auto _ : state) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const std::string slave_name = ptsname(master);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(state.range(0));
        size.ws_row = static_cast<unsigned short>(state.range(1));
        ioctl(master, TIOCSWINSZ, &size);
        fcntl(master, F_SETFL, O_NONBLOCK);
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            const int tty = open(slave_name.c_str(), O_RDWR);
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(127);
            for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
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
