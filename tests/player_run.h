// Runs the player as a user would: a child process with its settings in the environment,
// standard output and exit status collected. Every run gets a fresh scratch folder. A test that
// must act at a moment of the run waits for what it can see of it (wait_until), never a while.
// Also what tests ask of the shell: whether a program is installed, a command's output.
#pragma once
#include "scratch_dir.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

struct player_result {
    int status = -1; // exit status, or -1 when killed by a signal
    std::string out; // standard output
    std::string err; // standard error
};

// Starts the player with these arguments and environment additions (virtual time and no
// window unless they say otherwise; an empty value unsets the variable), in folder `dir`, with
// `input` on standard input; `in_child` runs in the child just before the player starts (limits,
// signal dispositions). The program is the one built, or a copy of it at `exe_path`.
inline pid_t start_player(const std::string& dir, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& input = "",
                          const std::function<void()>& in_child = nullptr,
                          const std::string& exe_path = VARNOLO_EXE) {
    const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    const std::string in_path = dir + "/stdin.txt";
    std::ofstream(in_path, std::ios::binary) << input;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("VARNOLO_CLOCK", "virtual", 1);
        setenv("VARNOLO_VIDEO", "none", 1);
        setenv("VARNOLO_COM1", "null", 1);
        setenv("VARNOLO_COM2", "null", 1);
        unsetenv("VARNOLO_KEYS");
        unsetenv("VARNOLO_SNAPSHOT");
        unsetenv("VARNOLO_RTC");
        for (auto& [name, value] : env)
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        if (!freopen(in_path.c_str(), "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
            !freopen(err_path.c_str(), "wb", stderr))
            _exit(127);
        std::vector<char*> argv;
        std::string exe = exe_path;
        argv.push_back(exe.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (in_child) in_child();
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a player started in `dir` to end, and collects what it left.
inline player_result wait_player(pid_t pid, const std::string& dir) {
    const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    player_result result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

// The end of a child `pid` within `limit`: its exit status, 1000 + the signal that killed it,
// or -1 when it was still running (it is killed then).
inline int wait_status(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// For start_player's `in_child`: a file size limit of `bytes` (none for 0). SIGXFSZ is left as
// it is: the player ignores it itself, so a write past the limit fails with EFBIG.
inline std::function<void()> file_size_limit(rlim_t bytes) {
    return [bytes] {
        if (!bytes) return;
        const rlimit r{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &r);
    };
}

// Runs the player to its end (see start_player).
inline player_result run_player(const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::string& input = "",
                                const std::string& exe_path = VARNOLO_EXE) {
    return wait_player(start_player(dir, args, env, input, nullptr, exe_path), dir);
}

// Whether a program of this name is on the PATH.
inline bool program_installed(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A program the test runs, which scripts/setup installs: one that is missing fails the test,
// so that a machine without it does not pass it by unnoticed.
#define NEED_PROGRAM(name)                                                                         \
    ASSERT_TRUE(program_installed(name)) << name " is not installed (scripts/setup installs it)"

// A shell command's standard output and, with `status`, its exit status (-1 when it did not
// exit).
inline std::string command_output(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        const int wstatus = pclose(p);
        if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    return out;
}

// The state letter of a process (/proc/PID/stat): R running, S waiting for something, ...;
// 0 when it cannot be read.
inline char process_state(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')'); // the name in parentheses may hold anything
    return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : 0;
}

// Whether signal `number` is still pending for process `pid`, not yet taken by it
// (/proc/PID/status: SigPnd for the thread, ShdPnd for the process).
inline bool signal_pending(pid_t pid, int number) {
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    const unsigned long long bit = 1ull << (number - 1);
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    return false;
}
