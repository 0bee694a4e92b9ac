// The player in a real window on a virtual X server: a key typed into the window reaches the
// program, and closing the window ends the run as quitting does.
#include "player_checks.h"
#include "song_builder.h"
#include <csignal>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// After the test framework: its names clash with the X11 macros.
#include <X11/Xlib.h>

namespace {

bool program_installed(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A virtual X server on a display number of its own choosing, stopped at the end.
struct virtual_display {
    pid_t pid = -1;
    std::string name;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        size_t got = 0;
        while (got < sizeof text - 1) {
            const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            if (text[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got == 0) return false;
        name = ":" + std::to_string(std::atoi(text));
        return true;
    }
    ~virtual_display() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Asks the window to close, as a window manager's close button does: WM_DELETE_WINDOW.
bool request_close(const std::string& display_name, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    auto send_event = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern_atom && send_event && flush && close_display) {
        Display* d = open_display(display_name.c_str());
        if (d) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(intern_atom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            sent = send_event(d, window, False, NoEventMask, &e) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return sent;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(Window, TakesKeysAndClosingQuits) {
    if (!program_installed("Xvfb") || !program_installed("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    virtual_display x;
    ASSERT_TRUE(x.start());
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    song.event(0, {0xC0, 0});
    for (int i = 0; i < 400; ++i)
        song.event(i == 0 ? 0 : 12, {0x90, 60, 100}).event(12, {0x80, 60, 0});
    song.end(0);
    song.write(dir + "/song.mid");

    // The window's driver: waits for the window, types F10 into it, lets the song play, opens
    // the About box, then closes the window; kills the player should it not end.
    const pid_t driver = fork();
    if (driver == 0) {
        const std::string env = "DISPLAY=" + x.name + " ";
        const std::string id = command_output(
            env + "timeout 30 xdotool search --sync --onlyvisible --name '^Varnolo$' | head -n 1");
        const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
        if (window == 0) _exit(2);
        std::system((env + "xdotool windowfocus --sync " + std::to_string(window) +
                     " key F10 >/dev/null 2>&1")
                        .c_str());
        usleep(1500 * 1000);
        // The About box is open when the window closes: the close still quits.
        std::system((env + "xdotool key F1 >/dev/null 2>&1").c_str());
        usleep(300 * 1000);
        const std::string pid =
            command_output(env + "xdotool getwindowpid " + std::to_string(window));
        if (!request_close(x.name, window)) _exit(3);
        for (int i = 0; i < 200; ++i) {
            usleep(100 * 1000);
            if (std::atoi(pid.c_str()) <= 0 || kill(std::atoi(pid.c_str()), 0) != 0) _exit(0);
        }
        kill(std::atoi(pid.c_str()), SIGKILL);
        _exit(4);
    }
    const auto r = run_player(dir, {"song.mid"},
                              {{"DISPLAY", x.name},
                               {"VARNOLO_VIDEO", "sdl"},
                               {"VARNOLO_CLOCK", "real"},
                               {"VARNOLO_COM1", "capture:line.txt"},
                               // The system's D-Bus and X11 libraries under SDL keep blocks to
                               // the end; the runs without a window check our own.
                               {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    int driver_status = 0;
    waitpid(driver, &driver_status, 0);
    EXPECT_TRUE(WIFEXITED(driver_status) && WEXITSTATUS(driver_status) == 0)
        << "driver status " << driver_status;
    EXPECT_EQ(r.status, 0) << r.err;
    // F10 reached the program: the song played, and the report came after the close.
    EXPECT_GT(report_value(r.out, "Total Step"), 0) << r.out;
    EXPECT_NE(r.out.find("Play  Time"), std::string::npos) << r.out;
    EXPECT_FALSE(note_ons(read_messages(read_capture(dir + "/line.txt")), 0).empty());
}

} // namespace
