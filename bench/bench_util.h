// What the benchmarks share: the player beside them (and a base build's, for before and after),
// the demonstration song and the SoundFont they need, a scratch folder, runs of a program as a
// child with variables added, on a pseudo-terminal of its own, what the kernel counts of a
// process (its memory, its CPU, its wake-ups), a median, and the smoke run CI makes of them all.
#pragma once
#include "../tests/song_builder.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

using env_list = std::vector<std::pair<std::string, std::string>>;

inline fs::path build_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

inline std::string current_player() {
    return (build_dir() / "varnolo").string();
}

// VARNOLO_BENCH_BASE may name another build's player, measured beside this one.
inline std::string base_player() {
    const char* base = std::getenv("VARNOLO_BENCH_BASE");
    return base ? base : "";
}

inline std::vector<std::string> players() {
    std::vector<std::string> list = {current_player()};
    if (!base_player().empty()) list.push_back(base_player());
    return list;
}

// VARNOLO_BENCH_SMOKE=1 (CI): one short iteration of each, to see that they run.
inline bool smoke() {
    const char* s = std::getenv("VARNOLO_BENCH_SMOKE");
    return s && *s && std::string(s) != "0";
}
inline int iterations(int full) {
    return smoke() ? 1 : full;
}
inline double seconds(double full, double short_run) {
    return smoke() ? short_run : full;
}

inline const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

inline fs::path demo_song() {
    return build_dir() / "songs" / "demo.mid";
}

// Whether the demonstration song is there; when not, the benchmark is skipped, saying so. A
// template on Google Benchmark's State, so that this header needs none of it: the lateness tool
// is built without it.
template <class benchmark_state> bool have_demo(benchmark_state& state) {
    if (fs::exists(demo_song())) return true;
    state.SkipWithError("needs the demonstration song");
    return false;
}
// The same, for the demonstration song and FluidR3_GM.sf2.
template <class benchmark_state> bool have_demo_and_soundfont(benchmark_state& state) {
    if (fs::exists(demo_song()) && fs::exists(soundfont)) return true;
    state.SkipWithError("needs the demonstration song and FluidR3_GM.sf2");
    return false;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A scratch folder for the run, removed with what is in it when the benchmarks end.
inline const fs::path& scratch() {
    struct folder {
        fs::path path;
        folder() {
            std::string pattern = (fs::temp_directory_path() / "varnolo-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            path = pattern;
        }
        ~folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static folder made;
    return made.path;
}

// The variables that make the built-in instrument play to SDL's disk driver into /dev/null,
// the audio outputs tried before it unusable: a sound card's stand-in that keeps real time.
inline env_list silent_audio() {
    const std::string empty = (scratch() / "empty.conf").string();
    std::ofstream(empty).close();
    return {{"PULSE_SERVER", "unix:" + (scratch() / "no-such-socket").string()},
            {"ALSA_CONFIG_PATH", empty},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", "/dev/null"}};
}

inline env_list operator+(env_list a, const env_list& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Starts a program with these arguments and variables added; its output goes nowhere.
inline pid_t spawn(const std::vector<std::string>& args, const env_list& env) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// A new pseudo-terminal of `columns` x `rows`: the side read here (-1 when none could be had)
// and the name of the side a program is given.
struct pseudo_terminal {
    int master = -1;
    std::string slave_name;
};
inline pseudo_terminal open_pseudo_terminal(int columns, int rows) {
    pseudo_terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0) return t;
    if (grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
        close(t.master);
        t.master = -1;
        return t;
    }
    t.slave_name = ptsname(t.master);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(t.master, TIOCSWINSZ, &size);
    return t;
}

// In a child about to start a program: a session of its own whose controlling terminal is
// `slave_name`, on standard input, output and error. False when the terminal cannot be taken.
inline bool take_terminal(const std::string& slave_name) {
    setsid();
    const int tty = open(slave_name.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) return false;
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    return true;
}

struct run_result {
    int status = -1;   // the exit status, or 128 + a signal
    double wall_s = 0; // from start to exit
    long peak_resident_kb = 0;
};

inline run_result wait_run(pid_t pid, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run_result r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_resident_kb = usage.ru_maxrss;
    return r;
}

inline run_result timed_run(const std::vector<std::string>& args, const env_list& env) {
    const auto start = std::chrono::steady_clock::now();
    return wait_run(spawn(args, env), start);
}

// A field of /proc/PID/status in kB (VmRSS, VmLck, VmHWM), or -1.
inline long status_kb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Resident memory of the process that is locked: the Locked lines of /proc/PID/smaps.
inline long locked_resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind("Locked:", 0) == 0) total += std::atol(line.c_str() + 7);
    return total;
}

// CPU time of all the process's threads, in seconds, and their voluntary context switches
// (each a sleep: a wake-up), from the kernel's per-thread counts.
struct cpu_sample {
    double cpu_s = 0;
    long wakeups = 0;
};
inline cpu_sample sample_cpu(pid_t pid) {
    cpu_sample s;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long on_cpu_ns = 0;
        stat >> on_cpu_ns;
        s.cpu_s += double(on_cpu_ns) / 1e9;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                s.wakeups += std::atol(line.c_str() + 24);
    }
    return s;
}

// The share of a core a process takes over `span` seconds, and its wake-ups a second.
struct cpu_share {
    double percent = 0;
    double wakeups_per_s = 0;
};
inline cpu_share measure_cpu(pid_t pid, double span) {
    const cpu_sample a = sample_cpu(pid);
    const auto t0 = std::chrono::steady_clock::now();
    usleep(static_cast<useconds_t>(span * 1e6));
    const cpu_sample b = sample_cpu(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {100.0 * (b.cpu_s - a.cpu_s) / wall, double(b.wakeups - a.wakeups) / wall};
}

inline void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A dense song of the kind the lateness measure plays: every step a note change on eight
// channels (a burst of 40 bytes on the line), the tempo moving between 120 and 126 bpm every
// 64 steps and a short system exclusive message every 256. Steps are 1/16 beat apart, or
// further apart for a long song so that the file stays within the 120 KB (of the 128 KB the
// player loads): `seconds` of 60 gives the densest, 108 KB for a minute.
inline void write_line_dense_song(const std::string& path, double seconds) {
    constexpr double file_bytes_per_step = 62, file_limit = 120000;
    const double steps_wanted = seconds / 0.03125;
    const uint32_t step_ticks =
        6 * static_cast<uint32_t>(std::ceil(steps_wanted * file_bytes_per_step / file_limit));
    const auto steps = static_cast<uint32_t>(seconds / (0.03125 * step_ticks / 6));
    song_builder song;
    song.division = 96;
    uint8_t keys[8] = {};
    uint32_t pending_delta = 0;
    for (uint32_t step = 0; step < steps; ++step) {
        if (step % 64 == 0) {
            song.tempo(pending_delta, step / 64 % 2 ? 476190 : 500000);
            pending_delta = 0;
            if (step % 256 == 0)
                song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x0F, 0xF7});
        }
        for (uint8_t c = 0; c < 8; ++c) {
            const uint8_t status = uint8_t(0x90 | c);
            const auto key = uint8_t(36 + (step * 7 + c * 5) % 60);
            if (keys[c])
                song.event(pending_delta, {status, keys[c], 0}).event(0, {key, uint8_t(60 + c)});
            else
                song.event(pending_delta, {status, key, uint8_t(60 + c)});
            keys[c] = key;
            pending_delta = 0;
        }
        pending_delta = step_ticks;
    }
    for (uint8_t c = 0; c < 8; ++c) {
        song.event(pending_delta, {uint8_t(0x90 | c), keys[c], 0});
        pending_delta = 0;
    }
    song.end(96);
    song.write(path);
}

} // namespace bench
