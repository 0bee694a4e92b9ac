// How late the serial line's bytes reach a device in real time. Plays a song in real time into
// a pseudo-terminal, reads the other end at high priority with each byte's arrival on the
// monotonic clock, plays the same keys in virtual time into a capture, and matches the two
// byte for byte: lateness is arrival - (t0 + the byte's start in the capture), t0 aligned by
// the smallest offset. Prints the distribution, the drift over the run and the player's CPU.
// Run: varnolo_line_lateness [--dense SECONDS | --song FILE] [--load] [--pipe] [--priority P]
//      [--varnolo PATH]
#include "bench_util.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef VARNOLO_EXE
#define VARNOLO_EXE "varnolo"
#endif

namespace {

struct options {
    std::string varnolo = VARNOLO_EXE;
    std::string song;          // empty: a dense song is generated
    double dense_seconds = 60; // its length
    bool load = false;         // every core kept busy meanwhile
    std::string priority;      // VARNOLO_PRIORITY for the real-time run, when given
    bool pipe = false;         // a named pipe instead of the pseudo-terminal
};

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

struct capture_byte {
    uint64_t start_us;
    uint8_t value;
};

std::vector<capture_byte> read_capture(const std::string& path) {
    std::vector<capture_byte> bytes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned long long us = 0;
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%llu %x", &us, &value) == 2)
            bytes.push_back({us, uint8_t(value)});
    }
    return bytes;
}

// Starts the player with these variables added to the environment; built before the fork, so
// the child only calls exec.
pid_t spawn(const options& o, const std::vector<std::string>& vars) {
    std::vector<std::string> env = vars;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "VARNOLO_", 8) != 0) env.push_back(*entry);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = o.varnolo, song = o.song;
    char* args[] = {program.data(), song.data(), nullptr};
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        execve(args[0], args, envp.data());
        _exit(127);
    }
    close(null_fd);
    return pid;
}

int wait_child(pid_t pid, double* cpu_seconds) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (cpu_seconds)
        *cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<capture_byte> virtual_run(const options& o, const std::string& keys,
                                      const std::string& capture) {
    const pid_t pid =
        spawn(o, {"VARNOLO_CLOCK=virtual", "VARNOLO_VIDEO=none", "VARNOLO_COM1=capture:" + capture,
                  "VARNOLO_COM2=null", "VARNOLO_KEYS=" + keys});
    const int status = wait_child(pid, nullptr);
    if (status != 0) std::fprintf(stderr, "virtual run: exit status %d\n", status);
    return read_capture(capture);
}

struct arrival {
    uint64_t ns;
    uint8_t value;
};

bool set_fifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO, &param) == 0;
}

// The real-time run: the player writes to a pseudo-terminal whose master is read here, or to
// a named pipe. A pseudo-terminal passes bytes on through a kernel worker thread of normal
// priority; a pipe wakes the reader directly, so it shows the player's own lateness alone.
std::vector<arrival> real_run(const options& o, const std::string& dir, const std::string& keys,
                              double* cpu_seconds, bool* reader_fifo) {
    int master = -1, slave = -1;
    std::string slave_name;
    if (o.pipe) {
        slave_name = dir + "/line.fifo";
        if (mkfifo(slave_name.c_str(), 0600) != 0) {
            std::perror("mkfifo");
            std::exit(1);
        }
        master = open(slave_name.c_str(), O_RDONLY | O_NONBLOCK);
        slave = open(slave_name.c_str(), O_WRONLY); // no end-of-file between the player's opens
    } else {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        slave_name = ptsname(master);
        // Held open here too, so the master never reads end-of-file between the player's opens.
        slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }

    std::vector<arrival> arrivals;
    arrivals.reserve(1 << 20);
    std::atomic<bool> child_done{false};
    std::thread reader([&] {
        *reader_fifo = set_fifo(40);
        uint8_t buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            const int ready = poll(&p, 1, 50);
            if (ready > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) continue;
                const uint64_t now = monotonic_ns();
                for (ssize_t i = 0; i < n; ++i) arrivals.push_back({now, buffer[i]});
                continue;
            }
            if (child_done) break;
        }
    });
    std::vector<std::string> vars = {"VARNOLO_CLOCK=real", "VARNOLO_VIDEO=none",
                                     "VARNOLO_COM1=" + slave_name, "VARNOLO_COM2=null",
                                     "VARNOLO_KEYS=" + keys};
    if (!o.priority.empty()) vars.push_back("VARNOLO_PRIORITY=" + o.priority);
    const pid_t pid = spawn(o, vars);
    const int status = wait_child(pid, cpu_seconds);
    if (status != 0) std::fprintf(stderr, "real-time run: exit status %d\n", status);
    usleep(100'000); // the last bytes on their way
    child_done = true;
    reader.join();
    close(slave);
    close(master);
    return arrivals;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<size_t>(std::ceil(p * double(sorted.size()))) - 1;
    return sorted[std::min(i, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dense" && i + 1 < argc)
            o.dense_seconds = std::atof(argv[++i]);
        else if (a == "--song" && i + 1 < argc)
            o.song = argv[++i];
        else if (a == "--varnolo" && i + 1 < argc)
            o.varnolo = argv[++i];
        else if (a == "--priority" && i + 1 < argc)
            o.priority = argv[++i];
        else if (a == "--pipe")
            o.pipe = true;
        else if (a == "--load")
            o.load = true;
        else {
            std::fprintf(
                stderr,
                "usage: %s [--dense SECONDS | --song FILE] [--load] [--pipe] [--priority P] "
                "[--varnolo PATH]\n",
                argv[0]);
            return 2;
        }
    }
    char folder[] = "/tmp/varnolo_lateness_XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    if (o.song.empty()) {
        o.song = dir + "/dense.mid";
        bench::write_line_dense_song(o.song, o.dense_seconds);
    }

    // The song's length, from a first virtual run that waits long enough; then both runs with
    // the same keys, quitting two seconds after the song has ended by itself.
    const std::vector<capture_byte> probe = virtual_run(o, "F10 +24h F9 y", dir + "/probe.txt");
    if (probe.empty()) {
        std::fprintf(stderr, "the song sent nothing\n");
        return 1;
    }
    const uint64_t song_s = (probe.back().start_us - probe.front().start_us) / 1'000'000 + 2;
    const std::string keys = "F10 +" + std::to_string(song_s) + "s F9 y";
    const std::vector<capture_byte> expected = virtual_run(o, keys, dir + "/line.txt");

    std::vector<pid_t> burners;
    if (o.load) {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long c = 0; c < cores; ++c) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            burners.push_back(pid);
        }
    }
    double cpu_s = 0;
    bool reader_fifo = false;
    const std::vector<arrival> got = real_run(o, dir, keys, &cpu_s, &reader_fifo);
    for (pid_t pid : burners) kill(pid, SIGKILL);
    for (pid_t pid : burners) waitpid(pid, nullptr, 0);

    const size_t n = std::min(got.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < n; ++i) differing += got[i].value != expected[i].value;
    std::printf("song: %s, %zu bytes expected, %zu received through a %s, %zu differ%s%s\n",
                o.song.c_str(), expected.size(), got.size(),
                o.pipe ? "named pipe" : "pseudo-terminal", differing,
                o.load ? ", every core busy" : "", reader_fifo ? "" : ", reader not SCHED_FIFO");
    if (n == 0) return 1;

    // Offsets arrival - start; t0 is the smallest.
    std::vector<double> offset_us(n);
    for (size_t i = 0; i < n; ++i)
        offset_us[i] = double(got[i].ns) / 1e3 - double(expected[i].start_us);
    const double t0 = *std::min_element(offset_us.begin(), offset_us.end());
    std::vector<double> late(n);
    for (size_t i = 0; i < n; ++i) late[i] = offset_us[i] - t0;

    // Drift: the least-squares slope of lateness over the song's time.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = double(expected[i].start_us - expected[0].start_us) / 1e6;
        sx += x;
        sy += late[i];
        sxx += x * x;
        sxy += x * late[i];
    }
    const double dn = double(n);
    const double slope = (dn * sxy - sx * sy) / std::max(1e-9, dn * sxx - sx * sx);
    const double seconds = double(expected[n - 1].start_us - expected[0].start_us) / 1e6;

    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    std::printf("lateness us: median %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f\n",
                percentile(sorted, 0.5), percentile(sorted, 0.9), percentile(sorted, 0.99),
                percentile(sorted, 0.999), sorted.back());
    std::printf("first byte %.0f us late; drift %.2f us per minute over %.0f s\n", late[0],
                slope * 60, seconds);
    std::printf("player CPU: %.2f ms per second of song\n", cpu_s * 1e3 / std::max(1.0, seconds));
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) return 1;
    return 0;
}
