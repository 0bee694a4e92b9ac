// A program on a pseudo-terminal of its own, as in a terminal window or an SSH session: the
// test reads everything it writes there (so it never waits on a full terminal), types to it as
// a person would, and can close the terminal as a closing window does.
#pragma once
#include "player_run.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// The processes whose parent is `parent`.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        // After the name: the state, then the parent's id.
        if (std::atoi(stat.c_str() + name_end + 4) == parent) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

struct pty_session {
    int master = -1;
    std::string slave_name;
    pid_t pid = -1;

    pty_session() = default;
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    // Starts `argv` in `dir` with these environment additions on a new 160x51 terminal: as the
    // leader of a session whose controlling terminal it is (a login shell's place), or, with
    // `controlling` false, in a session of its own with no controlling terminal, so that no
    // hang-up signal comes when the terminal goes.
    bool start(const std::string& dir, const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env,
               bool controlling = true) {
        if (!make_terminal()) return false;
        pid = fork();
        if (pid == 0) {
            setsid();
            const int tty = open(slave_name.c_str(), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
            if (tty < 0 || (controlling && ioctl(tty, TIOCSCTTY, 0) != 0)) _exit(127);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            if (tty > 2) close(tty);
            close(master);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("TERM", "xterm-256color", 1);
            for (const char* name : {"VARNOLO_KEYS", "VARNOLO_SNAPSHOT", "VARNOLO_RTC"})
                unsetenv(name);
            for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> copies(argv);
            std::vector<char*> args;
            for (auto& a : copies) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (pid < 0) return false;
        reader = std::thread([this] { read_terminal(); });
        return true;
    }

    // Everything the program has written to the terminal so far.
    std::string output() {
        std::lock_guard<std::mutex> hold(lock);
        return written;
    }
    bool wait_for_output(const std::string& text) {
        return wait_until([&] { return output().find(text) != std::string::npos; });
    }
    // The terminal's output is stopped, as Ctrl+S stops it, before the program starts: its
    // writes wait until the output is started again.
    bool stop_output() {
        if (!make_terminal()) return false;
        held_slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return held_slave >= 0 && tcflow(held_slave, TCOOFF) == 0;
    }
    // The terminal's foreground process group: whom it hands its input to.
    pid_t foreground() const { return tcgetpgrp(master); }
    void type(const std::string& bytes) const {
        if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }
    // The terminal goes away: its other side is closed, as a closing window or a dropped
    // connection closes it.
    void hang_up() {
        stop_reading();
        if (master >= 0) close(master);
        master = -1;
    }
    // The program's end within `limit`, as ::wait_status tells it (it is killed if still running).
    int wait_status(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const int status = ::wait_status(pid, limit);
        pid = -1;
        return status;
    }

    ~pty_session() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        hang_up();
        if (held_slave >= 0) close(held_slave);
    }

  private:
    bool make_terminal() {
        if (master >= 0) return true;
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave_name = ptsname(master);
        winsize size{};
        size.ws_col = 160;
        size.ws_row = 51;
        ioctl(master, TIOCSWINSZ, &size);
        return true;
    }
    void read_terminal() {
        char buffer[65536];
        while (!done) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (!(p.revents & POLLIN)) {
                usleep(5000); // no one holds the terminal's other side now
                continue;
            }
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> hold(lock);
            written.append(buffer, static_cast<size_t>(n));
        }
    }
    void stop_reading() {
        done = true;
        if (reader.joinable()) reader.join();
    }

    std::mutex lock;
    std::string written;
    std::atomic<bool> done{false};
    std::thread reader;
    int held_slave = -1;
};
