// The player in a real window on a virtual X server: keys typed into the window reach the
// program, closing, killing or destroying the window ends the run as quitting does, the X server
// going away ends it as a hang-up does, the title tells the song and its time, F11 and Alt+Enter
// switch full screen, the screen fills the largest 4:3 rectangle with sharp scaling on desktops
// large and small, or keeps its whole-pixel scale in a window of any size, and a screen that
// stands still is not drawn again.
#include "far_end.h"
#include "player_checks.h"
#include "player_run.h"
#include "session_checks.h"
#include "song_builder.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

// After the test framework: its names clash with the X11 macros.
#include <X11/Xlib.h>

namespace {

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The Xlib calls the tests make, loaded at run time: the tests link no X library.
struct xlib {
    void* library = dlopen("libX11.so.6", RTLD_NOW);
#define XLIB_CALL(name) decltype(&X##name) name = load<decltype(&X##name)>("X" #name)
    template <class F> F load(const char* symbol) {
        return library ? reinterpret_cast<F>(dlsym(library, symbol)) : nullptr;
    }
    XLIB_CALL(OpenDisplay);
    XLIB_CALL(CloseDisplay);
    XLIB_CALL(InternAtom);
    XLIB_CALL(SendEvent);
    XLIB_CALL(Sync);
    XLIB_CALL(CreateGC);
    XLIB_CALL(FreeGC);
    XLIB_CALL(SetForeground);
    XLIB_CALL(FillRectangle);
    XLIB_CALL(ClearArea);
    XLIB_CALL(GetImage);
    XLIB_CALL(GetWindowProperty);
    XLIB_CALL(Free);
#undef XLIB_CALL
    // Xlib's DefaultRootWindow is a macro too.
    decltype(&XDefaultRootWindow) root_window =
        load<decltype(&XDefaultRootWindow)>("XDefaultRootWindow");
    ~xlib() {
        if (library) dlclose(library);
    }
};

// A virtual X server on a display number of its own choosing, stopped at the end; with a
// window manager when asked for one.
struct virtual_display {
    pid_t pid = -1;
    pid_t manager = -1;
    std::string name;

    bool start(const std::string& size = "1600x1200") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", (size + "x24").c_str(),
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
    // Starts openbox and waits until it manages the screen and has said the desktop's usable
    // area, which the player's window is sized to.
    bool start_window_manager() {
        manager = fork();
        if (manager == 0) {
            setenv("DISPLAY", name.c_str(), 1);
            if (!freopen("/dev/null", "w", stderr) || !freopen("/dev/null", "w", stdout))
                _exit(127);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        xlib x;
        if (!x.OpenDisplay) return false;
        Display* d = x.OpenDisplay(name.c_str());
        if (!d) return false;
        const Atom work_area = x.InternAtom(d, "_NET_WORKAREA", False);
        const bool up = wait_until([&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;
            const bool said =
                x.GetWindowProperty(d, x.root_window(d), work_area, 0, 4, False, AnyPropertyType,
                                    &type, &format, &items, &left, &data) == Success &&
                items >= 4;
            if (data) x.Free(data);
            return said;
        });
        x.CloseDisplay(d);
        return up;
    }
    // The server ends, as a desktop session that ends or crashes ends it.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~virtual_display() {
        for (pid_t p : {manager, pid}) {
            if (p <= 0) continue;
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
};

// A song of 400 short notes (about 25 s at the default tempo) in `dir`/song.mid.
void write_long_song(const std::string& dir) {
    song_builder song;
    song.division = 96;
    song.event(0, {0xC0, 0});
    for (int i = 0; i < 400; ++i)
        song.event(i == 0 ? 0 : 12, {0x90, 60, 100}).event(12, {0x80, 60, 0});
    song.end(0);
    song.write(dir + "/song.mid");
}

// The player in a window, running in the background while the test drives it.
struct windowed_player {
    const virtual_display& x;
    std::string dir = scratch_dir();
    pid_t pid = -1;
    unsigned long window = 0;
    std::vector<std::string> args = {"song.mid"}; // after the program's name

    std::string scale; // VARNOLO_SCALE: the default when empty

    explicit windowed_player(const virtual_display& display, std::string scaling = "")
        : x(display), scale(std::move(scaling)) {}

    // What xdotool prints, without its trailing newlines.
    std::string xdotool(const std::string& args) const {
        std::string out = command_output("DISPLAY=" + x.name + " xdotool " + args + " 2>/dev/null");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Starts the player (on song.mid unless `args` say otherwise) and waits for its window.
    bool start() {
        write_long_song(dir);
        std::vector<char*> argv = {const_cast<char*>(VARNOLO_EXE)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("DISPLAY", x.name.c_str(), 1);
            setenv("VARNOLO_VIDEO", "sdl", 1);
            setenv("VARNOLO_CLOCK", "real", 1);
            setenv("VARNOLO_COM1", "capture:line.txt", 1);
            setenv("VARNOLO_COM2", "null", 1);
            if (scale.empty())
                unsetenv("VARNOLO_SCALE");
            else
                setenv("VARNOLO_SCALE", scale.c_str(), 1);
            // The system's D-Bus and X11 libraries under SDL keep blocks to the end; the runs
            // without a window check our own.
            setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
            for (const char* name : {"VARNOLO_KEYS", "VARNOLO_SNAPSHOT", "VARNOLO_RTC"})
                unsetenv(name);
            if (!freopen("/dev/null", "rb", stdin) || !freopen("stdout.txt", "wb", stdout) ||
                !freopen("stderr.txt", "wb", stderr))
                _exit(127);
            execv(VARNOLO_EXE, argv.data());
            _exit(127);
        }
        const std::string id = xdotool("search --sync --onlyvisible --pid " + std::to_string(pid));
        window = std::strtoul(id.c_str(), nullptr, 10);
        if (window == 0) return false;
        xdotool("windowfocus --sync " + std::to_string(window));
        return true;
    }
    void key(const std::string& name) const { xdotool("key " + name); }
    // The player's windows that are shown, by their ids.
    std::string windows() const {
        return xdotool("search --onlyvisible --pid " + std::to_string(pid));
    }
    std::string title() const { return xdotool("getwindowname " + std::to_string(window)); }
    // Waits up to `ms` for the title to match `wanted`; the title it has then.
    std::string wait_for_title(const std::regex& wanted, int ms = 3000) const {
        std::string now = title();
        for (int waited = 0; !std::regex_match(now, wanted) && waited < ms; waited += 100) {
            pause_ms(100);
            now = title();
        }
        return now;
    }
    // Waits for the title to say the song is playing.
    bool wait_for_playing() const {
        const std::regex playing("song\\.mid \u2014 playing [0-9]+:[0-9]+ \u2014 Varnolo");
        return std::regex_match(wait_for_title(playing, 20000), playing);
    }
    std::string size() const {
        const std::string geometry = xdotool("getwindowgeometry " + std::to_string(window));
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_search(geometry, found, std::regex("Geometry: ([0-9]+x[0-9]+)"));
            return found;
        }();
        return m.empty() ? geometry : m[1].str();
    }
    // Waits up to `ms` for the window to take this size.
    std::string wait_for_size(const std::string& wanted, int ms = 3000) const {
        std::string now = size();
        for (int waited = 0; now != wanted && waited < ms; waited += 100) {
            pause_ms(100);
            now = size();
        }
        return now;
    }

    // Waits for the player to end (killing it after 20 s) and collects what it left.
    player_result finish() {
        player_result r;
        int wstatus = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, &wstatus, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            pause_ms(100);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            pid = -1;
            r.err = "killed: did not end\n";
        }
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        r.out = read_text(dir + "/stdout.txt");
        r.err += read_text(dir + "/stderr.txt");
        return r;
    }
    // F9 and "y": the player quits; what it left.
    player_result quit() {
        key("F9");
        key("y");
        return finish();
    }
    ~windowed_player() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// What the window shows, read back from the X server.
struct window_image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB

    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    long count(uint32_t colour) const {
        long n = 0;
        for (uint32_t p : pixels) n += p == colour;
        return n;
    }
};

window_image read_window(const std::string& display_name, unsigned long window, int width,
                         int height) {
    window_image image;
    xlib x;
    if (!x.OpenDisplay) return image;
    Display* d = x.OpenDisplay(display_name.c_str());
    if (!d) return image;
    XImage* got =
        x.GetImage(d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (got) {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x0 = 0; x0 < width; ++x0)
                image.pixels[size_t(y) * size_t(width) + size_t(x0)] =
                    uint32_t(got->f.get_pixel(got, x0, y) & 0xFFFFFF);
        got->f.destroy_image(got);
    }
    x.CloseDisplay(d);
    return image;
}

// The screen a virtual-time run of the same song shows stopped, before any key has changed
// it: the player's last screen after F9 and "y".
screen_image stopped_screen() {
    const std::string dir = scratch_dir();
    write_long_song(dir);
    const player_result r =
        run_player(dir, {"song.mid"}, {{"VARNOLO_KEYS", "F9 y"}, {"VARNOLO_SNAPSHOT", "last.pbm"}});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_pbm(dir + "/last.pbm");
}

// Whether the window shows the screen's pixels from (x0, y0) to (x1, y1) at a scale of
// `sx` by `sy` with black bars `bar` wide on the left (white the foreground).
bool shows(const window_image& image, const screen_image& screen, int sx, int sy, int bar,
           int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 199) {
    if (image.width < bar + 640 * sx || image.height < 200 * sy) return false;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx; ++dx)
                    if ((image.at(bar + x * sx + dx, y * sy + dy) == 0xFFFFFF) != screen.lit(x, y))
                        return false;
    return true;
}

// Whether the window shows the screen's pixels from (x0, y0) to (x1, y1) in the rectangle
// `left`, `top`, `w` x `h` at any scale: each pixel's centre is white where the pixel is lit.
bool shows_at_centres(const window_image& image, const screen_image& screen, int left, int top,
                      int w, int h, int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 199) {
    if (image.width < left + w || image.height < top + h) return false;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint32_t p = image.at(left + (2 * x + 1) * w / 1280, top + (2 * y + 1) * h / 400);
            if (((p & 0xFF) >= 128) != screen.lit(x, y)) return false;
        }
    return true;
}

// Whether the window, at 2x5, shows the About box: the top of its three frames, two lines
// lit, one dark and one lit again all along.
bool about_box_shown(const window_image& image) {
    if (image.width < 1280 || image.height < 1000) return false;
    for (int x = 204; x <= 396; ++x)
        for (const auto& [y, lit] : {std::pair{40, true}, {41, true}, {42, false}, {43, true}})
            if ((image.at(2 * x, 5 * y) == 0xFFFFFF) != lit) return false;
    return true;
}

// The virtual X server and the tool that drives it.
#define NEED_X()                                                                                   \
    NEED_PROGRAM("Xvfb");                                                                          \
    NEED_PROGRAM("xdotool")

// Asks the window to close, as a window manager's close button does: WM_DELETE_WINDOW.
bool request_close(const std::string& display_name, unsigned long window) {
    xlib x;
    if (!x.OpenDisplay) return false;
    Display* d = x.OpenDisplay(display_name.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = x.InternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(x.InternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = x.SendEvent(d, window, False, NoEventMask, &e) != 0;
    x.Sync(d, False);
    x.CloseDisplay(d);
    return sent;
}

// The player's report came: the song played and was stopped.
void expect_report_and_stop(const player_result& r, const std::string& dir) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(report_value(r.out, "Total Step"), 0) << r.out;
    EXPECT_NE(r.out.find("Play  Time"), std::string::npos) << r.out;
    const std::vector<line_byte> line = read_capture(dir + "/line.txt");
    EXPECT_FALSE(note_ons(read_messages(line), 0).empty());
    const std::vector<uint8_t> stop = stop_sequence_bytes();
    EXPECT_EQ(last_bytes(line, stop.size()), stop);
}

TEST(Window, TakesKeysAndClosingQuits) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x, "integer");
    ASSERT_TRUE(player.start());
    player.key("F10");
    EXPECT_TRUE(player.wait_for_playing()) << player.title();
    // The About box is open when the window closes: the close still quits.
    player.key("F1");
    EXPECT_TRUE(wait_until([&] {
        return about_box_shown(read_window(x.name, player.window, 1280, 1000));
    })) << "the About box did not open";
    ASSERT_TRUE(request_close(x.name, player.window));
    expect_report_and_stop(player.finish(), player.dir);
}

TEST(Window, AKilledWindowQuitsAsClosingDoes) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    player.key("F10");
    EXPECT_TRUE(player.wait_for_playing()) << player.title();
    // The server closes the player's connection, as a window manager's "kill" does.
    player.xdotool("windowkill " + std::to_string(player.window));
    const player_result r = player.finish();
    expect_report_and_stop(r, player.dir);
    EXPECT_EQ(r.err.find("X connection"), std::string::npos) << r.err;
}

// The X server goes away while a song plays: not a quit. One line says so, and the run ends as
// when its terminal goes away, with 129, the report and the stop sequence.
TEST(Window, TheXServerGoingAwayEndsTheRunAsAHangUp) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    player.key("F10");
    EXPECT_TRUE(player.wait_for_playing()) << player.title();
    const std::string name = x.name;
    x.stop();
    const player_result r = player.finish();
    EXPECT_EQ(r.status, 129) << r.err;
    EXPECT_EQ(r.err, "varnolo: the X server of display " + name + " has gone; ending the run\n");
    EXPECT_NE(r.out.find("Play  Time"), std::string::npos) << r.out;
    const std::vector<uint8_t> stop = stop_sequence_bytes();
    EXPECT_EQ(last_bytes(read_capture(player.dir + "/line.txt"), stop.size()), stop);
}

// Another client destroys the window (XDestroyWindow, as `xdotool windowclose` does), under a
// window manager: no X error ends the run; it quits as closing the window does, with the
// report, the reset and the port set back.
TEST(Window, AWindowDestroyedByAnotherClientQuitsAsClosingDoes) {
    NEED_X();
    NEED_PROGRAM("openbox");
    virtual_display x;
    ASSERT_TRUE(x.start());
    ASSERT_TRUE(x.start_window_manager());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    player.key("F10");
    EXPECT_TRUE(player.wait_for_playing()) << player.title();
    player.xdotool("windowclose " + std::to_string(player.window));
    const player_result r = player.finish();
    expect_report_and_stop(r, player.dir);
    EXPECT_EQ(r.err, "");
    const std::string capture = read_text(player.dir + "/line.txt");
    const size_t last_settings = capture.rfind("# ");
    ASSERT_NE(last_settings, std::string::npos);
    EXPECT_EQ(capture.substr(last_settings, 7), "# 2400 ") << "the port was not set back";
}

TEST(Window, TheTitleTellsTheSongAndItsTime) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    const std::string stopped = "song.mid \u2014 stopped \u2014 Varnolo";
    EXPECT_EQ(player.wait_for_title(std::regex(stopped)), stopped);
    player.key("F10");
    const std::regex playing("song\\.mid \u2014 playing 0:0([0-9]) \u2014 Varnolo");
    std::smatch m;
    const std::string first = player.wait_for_title(playing);
    ASSERT_TRUE(std::regex_match(first, m, playing)) << first;
    const int first_seconds = std::stoi(m[1].str());
    pause_ms(2200); // two seconds of the song, on purpose
    const std::string later = player.title();
    ASSERT_TRUE(std::regex_match(later, m, playing)) << later;
    EXPECT_GE(std::stoi(m[1].str()), first_seconds + 2) << first << " then " << later;
    player.key("F10");
    EXPECT_EQ(player.wait_for_title(std::regex(stopped)), stopped);
    EXPECT_EQ(player.quit().status, 0);
}

// Ctrl+Right, Ctrl+Left and Home typed into the window seek 10 s forward, 10 s back and to the
// start, and the title shows the new time; the song plays on from there.
TEST(Window, CtrlRightCtrlLeftAndHomeSeek) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    const auto shown = [&](const std::string& time) {
        const std::regex wanted("song\\.mid \u2014 playing " + time + " \u2014 Varnolo");
        return std::regex_match(player.wait_for_title(wanted, 20000), wanted);
    };
    player.key("F10");
    EXPECT_TRUE(shown("0:0[0-9]")) << player.title();
    player.key("ctrl+Right");
    player.key("ctrl+Right");
    EXPECT_TRUE(shown("0:2[0-9]")) << player.title();
    player.key("ctrl+Left");
    EXPECT_TRUE(shown("0:1[0-9]")) << player.title();
    player.key("Home");
    EXPECT_TRUE(shown("0:0[0-9]")) << player.title();
    const player_result r = player.quit();
    EXPECT_EQ(r.status, 0) << r.err;
    // One report: the runs that a seek back ended said nothing.
    EXPECT_EQ(r.out.find("Total Step"), r.out.rfind("Total Step")) << r.out;
}

// The listener's keys typed in the window while the song plays, as the title shows them and the
// far end of a cable gets them: = moves the key, 0 and 9 send the Master Volume, ] hastens the
// song.
TEST(Window, TheListenersKeysChangeTheSongWhileItPlays) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    far_end cable;
    windowed_player player(x);
    player.args = {"-d", cable.slave_path, "song.mid"};
    ASSERT_TRUE(player.start());
    player.key("F10");
    ASSERT_TRUE(player.wait_for_playing()) << player.title();
    auto received = [&] {
        std::lock_guard<std::mutex> hold(cable.lock);
        return cable.received;
    };
    auto holds = [&](const std::vector<uint8_t>& bytes) {
        const auto got = received();
        return std::search(got.begin(), got.end(), bytes.begin(), bytes.end()) != got.end();
    };
    player.key("equal");
    EXPECT_TRUE(wait_until([&] {
        return player.title().find("transpose +1") != std::string::npos;
    })) << player.title();
    EXPECT_TRUE(wait_until([&] {
        return holds({0x90, 61, 100}) || holds({61, 100});
    })) << "no note moved";
    // From full a step up stays full, then a step down: 95 %.
    player.key("0");
    EXPECT_TRUE(wait_until([&] {
        return holds({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7});
    }));
    player.key("9");
    EXPECT_TRUE(wait_until([&] {
        return holds({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x4B, 0x79, 0xF7});
    }));
    EXPECT_TRUE(wait_until([&] { return player.title().find("volume 95%") != std::string::npos; }))
        << player.title();
    // Twenty steps of 5 %: twice the speed, twice the bytes a second.
    auto bytes_a_second = [&] {
        const size_t before = cable.count();
        const auto start = std::chrono::steady_clock::now();
        pause_ms(2000); // a span to count the bytes of, on purpose
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return double(cable.count() - before) / seconds;
    };
    const double plain = bytes_a_second();
    for (int i = 0; i < 20; ++i) player.key("bracketright");
    EXPECT_TRUE(wait_until([&] { return player.title().find("speed 200%") != std::string::npos; }))
        << player.title();
    const double fast = bytes_a_second();
    EXPECT_GT(fast, 1.6 * plain) << plain << " then " << fast;
    EXPECT_LT(fast, 2.4 * plain) << plain << " then " << fast;
    EXPECT_EQ(player.quit().status, 0);
}

TEST(Window, KeepsItsWholePixelScaleInAnyShapeAndFullScreen) {
    NEED_X();
    NEED_PROGRAM("openbox");
    virtual_display x;
    ASSERT_TRUE(x.start());
    ASSERT_TRUE(x.start_window_manager());
    windowed_player player(x, "integer");
    ASSERT_TRUE(player.start());
    // The 1600x1200 desktop takes the largest scale, 2x5, with the frame.
    ASSERT_EQ(player.size(), "1280x1000");
    const screen_image stopped = stopped_screen();
    window_image shown;
    EXPECT_TRUE(wait_until([&] {
        shown = read_window(x.name, player.window, 1280, 1000);
        return shows(shown, stopped, 2, 5, 0);
    })) << "the window does not show the panel";
    const long lit = shown.count(0xFFFFFF);
    ASSERT_GT(lit, 0);
    ASSERT_EQ(lit + shown.count(0), 1280L * 1000L); // nothing but white and black
    ASSERT_EQ(lit % 10, 0);                         // each screen pixel is 2x5

    struct step {
        const char* key; // or a size to set
        const char* size;
        long lit; // white pixels in the window
        int bar;  // columns of black on the left
    };
    const step steps[] = {
        {"F11", "1600x1200", lit, 160},
        {"F11", "1280x1000", lit, 0},
        {"alt+Return", "1600x1200", lit, 160},
        {"alt+Return", "1280x1000", lit, 0},
        {"900x700", "900x700", lit / 5, 130},      // 1x2, centred
        {"1400x900", "1400x900", lit * 4 / 5, 60}, // 2x4
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.key);
        if (std::isdigit(static_cast<unsigned char>(s.key[0]))) {
            const std::string size = s.key;
            const size_t cross = size.find('x');
            player.xdotool("windowsize " + std::to_string(player.window) + " " +
                           size.substr(0, cross) + " " + size.substr(cross + 1));
        } else {
            player.key(s.key);
        }
        ASSERT_EQ(player.wait_for_size(s.size), s.size);
        const size_t cross = std::string(s.size).find('x');
        const int w = std::stoi(std::string(s.size).substr(0, cross));
        const int h = std::stoi(std::string(s.size).substr(cross + 1));
        // Drawn again at the new size: as many pixels lit as the scale makes of the screen.
        window_image now;
        EXPECT_TRUE(wait_until([&] {
            now = read_window(x.name, player.window, w, h);
            return now.count(0xFFFFFF) == s.lit;
        })) << now.count(0xFFFFFF)
            << " lit, not " << s.lit;
        EXPECT_EQ(now.count(0xFFFFFF) + now.count(0), long(w) * h);
        // The bars are black, and the screen starts where they end: its frame is lit there.
        bool bar_black = true, edge_lit = false;
        for (int y = 0; y < h; ++y) {
            for (int x0 = 0; x0 < s.bar; ++x0) bar_black = bar_black && now.at(x0, y) == 0;
            for (int x0 = s.bar; x0 < s.bar + 12; ++x0) edge_lit = edge_lit || now.at(x0, y);
        }
        EXPECT_TRUE(bar_black);
        EXPECT_TRUE(edge_lit);
    }
    // Neither F11 nor Alt+Enter reached the program: it quits and reports as usual.
    const player_result r = player.quit();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Play  Time"), std::string::npos) << r.out;
}

TEST(Window, OnlyWhatChangedIsDrawnAgainUntilExposed) {
    NEED_X();
    // The song plays on channel 1 only: the last strip's fader (its lower part) stands still
    // while the first strip's meter and note move. With no window manager the window opens at
    // 1280x1000 (whole pixels, 2x5) or 1280x960 (sharp) on the 1600x1200 screen.
    const screen_image stopped = stopped_screen();
    for (const char* scale : {"integer", "sharp"}) {
        SCOPED_TRACE(scale);
        const bool sharp = std::string(scale) == "sharp";
        const int width = 1280, height = sharp ? 960 : 1000;
        virtual_display x;
        ASSERT_TRUE(x.start());
        windowed_player player(x, scale);
        ASSERT_TRUE(player.start());
        ASSERT_EQ(player.size(), std::to_string(width) + "x" + std::to_string(height));
        player.key("F10");
        EXPECT_TRUE(player.wait_for_playing()) << player.title();
        const int mark_x = 1200, mark_y = 600, mark_w = 70, mark_h = 200;
        window_image before;
        EXPECT_TRUE(wait_until([&] {
            before = read_window(x.name, player.window, width, height);
            return shows_at_centres(before, stopped, 0, 0, width, height, mark_x / 2,
                                    mark_y * 200 / height, (mark_x + mark_w) / 2 - 1,
                                    (mark_y + mark_h) * 200 / height - 1);
        })) << "the last strip is not drawn";

        // Another client paints a green block there; the player must leave it while it draws
        // the rest of the panel.
        xlib xl;
        ASSERT_TRUE(xl.OpenDisplay);
        Display* d = xl.OpenDisplay(x.name.c_str());
        ASSERT_TRUE(d);
        GC gc = xl.CreateGC(d, player.window, 0, nullptr);
        xl.SetForeground(d, gc, 0x00FF00);
        xl.FillRectangle(d, player.window, gc, mark_x, mark_y, mark_w, mark_h);
        xl.Sync(d, False);
        pause_ms(1500); // a second and a half of drawing the panel, on purpose
        const window_image later = read_window(x.name, player.window, width, height);
        EXPECT_EQ(later.count(0x00FF00), long(mark_w) * mark_h);
        EXPECT_NE(player.title().find("playing"), std::string::npos) << player.title();

        // An expose draws the window again: the block is gone, what was under it is back.
        xl.ClearArea(d, player.window, 0, 0, 0, 0, True);
        xl.Sync(d, False);
        window_image exposed;
        EXPECT_TRUE(wait_until([&] {
            exposed = read_window(x.name, player.window, width, height);
            return exposed.count(0x00FF00) == 0;
        })) << "the block is still there";
        for (int y = mark_y; y < mark_y + mark_h; ++y)
            for (int x0 = mark_x; x0 < mark_x + mark_w; ++x0)
                ASSERT_EQ(exposed.at(x0, y), before.at(x0, y)) << x0 << "," << y;
        xl.FreeGC(d, gc);
        xl.CloseDisplay(d);

        EXPECT_EQ(player.quit().status, 0);
    }
}

// A window property of 32-bit items (_NET_WORKAREA of the root, _NET_FRAME_EXTENTS of a
// window); empty when it is not set.
std::vector<long> long_property(const std::string& display_name, unsigned long window,
                                const char* name, long items) {
    std::vector<long> values;
    xlib x;
    if (!x.OpenDisplay) return values;
    Display* d = x.OpenDisplay(display_name.c_str());
    if (!d) return values;
    Atom type = 0;
    int format = 0;
    unsigned long got = 0, left = 0;
    unsigned char* data = nullptr;
    const Window w = window ? window : x.root_window(d);
    if (x.GetWindowProperty(d, w, x.InternAtom(d, name, False), 0, items, False, AnyPropertyType,
                            &type, &format, &got, &left, &data) == Success &&
        format == 32 && data)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + got);
    if (data) x.Free(data);
    x.CloseDisplay(d);
    return values;
}

std::pair<int, int> size_of(const std::string& size) {
    const size_t cross = size.find('x');
    if (cross == std::string::npos) return {0, 0};
    return {std::atoi(size.substr(0, cross).c_str()), std::atoi(size.substr(cross + 1).c_str())};
}

// The window's picture as a binary PPM, to be looked at, when VARNOLO_TEST_SCREENSHOTS names a
// folder.
void keep_screenshot(const window_image& image, const std::string& name) {
    const char* folder = std::getenv("VARNOLO_TEST_SCREENSHOTS");
    if (!folder || !*folder) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) out << char(p >> 16) << char((p >> 8) & 0xFF) << char(p & 0xFF);
}

bool grey(uint32_t p) {
    return p != 0 && p != 0xFFFFFF;
}

// On desktops small and large the window opens at the largest 4:3 rectangle the desktop has
// room for, and full screen fills the screen's height (1024x768 on 1366x768). The picture is
// the screen, pixel for pixel at each pixel's centre, and crisp: only an edge between two
// pixels is mixed, over less than one pixel of the window.
TEST(Window, SharpScalingFillsTheLargest4By3RectangleOnAnyDesktop) {
    NEED_X();
    NEED_PROGRAM("openbox");
    const screen_image stopped = stopped_screen();
    for (const char* desktop : {"1366x768", "1920x1080", "800x600"}) {
        SCOPED_TRACE(desktop);
        virtual_display x;
        ASSERT_TRUE(x.start(desktop));
        ASSERT_TRUE(x.start_window_manager());
        windowed_player player(x);
        ASSERT_TRUE(player.start());
        const auto [screen_w, screen_h] = size_of(desktop);
        const std::vector<long> work = long_property(x.name, 0, "_NET_WORKAREA", 4);
        ASSERT_EQ(work.size(), 4u);
        std::vector<long> frame;
        int w = 0, h = 0;
        // Opened, then fitted once the window manager has told the frame.
        EXPECT_TRUE(wait_until([&] {
            frame = long_property(x.name, player.window, "_NET_FRAME_EXTENTS", 4);
            std::tie(w, h) = size_of(player.size());
            return frame.size() == 4 && w + frame[0] + frame[1] <= work[2] &&
                   h + frame[2] + frame[3] <= work[3];
        })) << player.size();
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_LE(std::abs(w * 3 - h * 4), 4) << w << "x" << h << " is not 4:3";
        const bool widest = w + frame[0] + frame[1] > work[2] - 4;
        const bool tallest = h + frame[2] + frame[3] > work[3] - 3;
        EXPECT_TRUE(w == 1280 || widest || tallest) << w << "x" << h << " could be larger";

        // Full screen: the largest 4:3 rectangle, centred between black bars.
        player.key("F11");
        ASSERT_EQ(player.wait_for_size(desktop), desktop);
        const int rect_w = std::min(screen_w, screen_h * 4 / 3);
        const int rect_h = std::min(screen_h, screen_w * 3 / 4);
        const int left = (screen_w - rect_w) / 2, top = (screen_h - rect_h) / 2;
        window_image shown;
        EXPECT_TRUE(wait_until([&] {
            shown = read_window(x.name, player.window, screen_w, screen_h);
            return shows_at_centres(shown, stopped, left, top, rect_w, rect_h);
        })) << "the window does not show the panel";
        keep_screenshot(shown, std::string("sharp-") + desktop);
        long greys = 0;
        bool bars_black = true;
        for (int y = 0; y < screen_h; ++y)
            for (int x0 = 0; x0 < screen_w; ++x0) {
                const uint32_t p = shown.at(x0, y);
                const bool inside =
                    x0 >= left && x0 < left + rect_w && y >= top && y < top + rect_h;
                if (!inside) {
                    bars_black = bars_black && p == 0;
                    continue;
                }
                EXPECT_EQ(p >> 16, p & 0xFF) << "grey, not a colour";
                greys += grey(p);
            }
        EXPECT_TRUE(bars_black);
        EXPECT_GT(greys, 0) << "no filtering";
        // Crisp: an edge between two pixels of the screen mixes at most one column (or row) of
        // the window along its length, so there are no more mixed pixels than that allows.
        long across_edges = 0, down_edges = 0;
        for (int y = 0; y < 200; ++y)
            for (int x0 = 0; x0 < 640; ++x0) {
                across_edges += x0 + 1 < 640 && stopped.lit(x0, y) != stopped.lit(x0 + 1, y);
                down_edges += y + 1 < 200 && stopped.lit(x0, y) != stopped.lit(x0, y + 1);
            }
        const long allowed =
            across_edges * ((rect_h + 199) / 200) + down_edges * ((rect_w + 639) / 640);
        EXPECT_LE(greys, allowed) << "blurred: more mixed pixels than the edges make";
        const player_result r = player.quit();
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

} // namespace

namespace {

// Three songs in one run: one window from the first song to the last (the same id, never
// closed and opened again), its title naming each song in turn; after the last the player quits.
TEST(Window, OneWindowForTheWholeRun) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    for (const char* name : {"a.mid", "b.mid", "c.mid"})
        marked_song(0, 60, 3).write(player.dir + "/" + name);
    player.args = {"a.mid", "b.mid", "c.mid"};
    ASSERT_TRUE(player.start());
    const std::string first = std::to_string(player.window);
    for (const char* place : {"1/3 a", "2/3 b", "3/3 c"}) {
        SCOPED_TRACE(place);
        const std::regex playing(std::string(place) +
                                 "\\.mid \u2014 playing [0-9]+:[0-9]+ \u2014 Varnolo");
        EXPECT_TRUE(std::regex_match(player.wait_for_title(playing, 20000), playing))
            << player.title();
        EXPECT_EQ(player.windows(), first);
    }
    const player_result r = player.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Song 3 of 3: c.mid"), std::string::npos) << r.out;
    EXPECT_EQ(songs_on_the_line(read_capture_lines(player.dir + "/line.txt")).size(), 3u);
}

// A format 1 song whose first track has notes plays that track alone (not merged), and the title
// says so while it is loaded; so does a format 2 song's.
TEST(Window, TheTitleSaysWhatOfTheSongPlays) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    for (const auto& [format, hint] :
         {std::pair<uint16_t, std::string>{1, "only track 1 of 2 plays"},
          {2, "only sequence 1 of 2 plays"}}) {
        SCOPED_TRACE(hint);
        windowed_player player(x);
        const std::vector<uint8_t> song =
            song_builder::file_of(format, 96, {marked_song(0, 60, 20), marked_song(1, 62, 20)});
        song_builder::write_bytes(player.dir + "/two.mid", song);
        player.args = {"two.mid"};
        ASSERT_TRUE(player.start());
        const std::string stopped = "two.mid \u2014 stopped \u2014 " + hint + " \u2014 Varnolo";
        EXPECT_EQ(player.wait_for_title(std::regex(stopped)), stopped);
        EXPECT_EQ(player.quit().status, 0);
    }
}

// A pause shows in the window itself, for full screen and for a desktop with no title bar: the
// panel is drawn dimmed, lit pixels grey, until the song goes on.
TEST(Window, APauseDimsThePanel) {
    NEED_X();
    for (const char* scale : {"integer", "sharp"}) {
        SCOPED_TRACE(scale);
        const int width = 1280, height = std::string(scale) == "sharp" ? 960 : 1000;
        virtual_display x;
        ASSERT_TRUE(x.start());
        windowed_player player(x, scale);
        ASSERT_TRUE(player.start());
        player.key("F10");
        ASSERT_TRUE(player.wait_for_playing()) << player.title();
        // The brightest pixel of the window, and how many pixels have it.
        const auto brightest = [&] {
            const window_image image = read_window(x.name, player.window, width, height);
            keep_screenshot(image, std::string("paused-") + scale);
            uint32_t most = 0;
            for (uint32_t p : image.pixels) most = std::max(most, p & 0xFF);
            return std::pair<uint32_t, long>(most, image.count(most * 0x010101));
        };
        EXPECT_EQ(brightest().first, 0xFFu);
        player.key("space");
        const std::regex paused("song\\.mid \u2014 paused [0-9]+:[0-9]+ \u2014 Varnolo");
        ASSERT_TRUE(std::regex_match(player.wait_for_title(paused), paused)) << player.title();
        std::pair<uint32_t, long> dimmed;
        EXPECT_TRUE(wait_until([&] { return (dimmed = brightest()).first < 0x80; }))
            << dimmed.first;
        EXPECT_GT(dimmed.first, 0x40u);
        EXPECT_GT(dimmed.second, 10000); // the panel's lit pixels, all at one grey
        player.key("space");
        ASSERT_TRUE(player.wait_for_playing()) << player.title();
        EXPECT_TRUE(wait_until([&] { return brightest().first == 0xFF; }));
        EXPECT_EQ(player.quit().status, 0);
    }
}

// Space held down pauses once: the repeats of the player's keys are not taken.
TEST(Window, HoldingSpaceDownPausesOnce) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    ASSERT_TRUE(player.start());
    player.key("F10");
    ASSERT_TRUE(player.wait_for_playing()) << player.title();
    // Held down for a second and a half, the X server repeats the key from about 0.7 s on, some
    // 25 times a second: once paused, the title says so throughout.
    const std::regex paused("song\\.mid \u2014 paused [0-9]+:[0-9]+ \u2014 Varnolo");
    player.xdotool("keydown space");
    EXPECT_TRUE(std::regex_match(player.wait_for_title(paused), paused)) << player.title();
    std::vector<std::string> titles;
    for (int n = 0; n < 30; ++n) {
        titles.push_back(player.title());
        pause_ms(50);
    }
    player.xdotool("keyup space");
    for (const std::string& title : titles) EXPECT_TRUE(std::regex_match(title, paused)) << title;
    EXPECT_EQ(player.quit().status, 0);
}

// PgDn, PgUp and Space typed into the window are the player's: the program never sees them.
TEST(Window, PgDnPgUpAndSpaceMoveAndPause) {
    NEED_X();
    virtual_display x;
    ASSERT_TRUE(x.start());
    windowed_player player(x);
    marked_song(0, 60, 40).write(player.dir + "/a.mid");
    marked_song(1, 62, 40).write(player.dir + "/b.mid");
    player.args = {"a.mid", "b.mid"};
    ASSERT_TRUE(player.start());
    const auto shown = [&](const std::string& title) {
        const std::regex wanted(title);
        return std::regex_match(player.wait_for_title(wanted, 20000), wanted);
    };
    EXPECT_TRUE(shown("1/2 a\\.mid \u2014 playing 0:0[1-9] \u2014 Varnolo")) << player.title();
    player.key("space");
    EXPECT_TRUE(shown("1/2 a\\.mid \u2014 paused .*")) << player.title();
    player.key("space");
    EXPECT_TRUE(shown("1/2 a\\.mid \u2014 playing .*")) << player.title();
    player.key("Next");
    EXPECT_TRUE(shown("2/2 b\\.mid \u2014 playing .*")) << player.title();
    const std::string line = player.dir + "/line.txt";
    EXPECT_TRUE(wait_until([&] { return capture_has_songs(line, 2, 1); })) << "b's first note";
    player.key("Prior");
    EXPECT_TRUE(shown("1/2 a\\.mid \u2014 playing .*")) << player.title();
    EXPECT_TRUE(wait_until([&] { return capture_has_songs(line, 3, 0); })) << "a's, again";
    const player_result r = player.quit();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto songs = songs_on_the_line(read_capture_lines(player.dir + "/line.txt"));
    ASSERT_EQ(channels_of(songs), (std::vector<int>{0, 1, 0}));
    EXPECT_LT(all_notes_off_at(songs[0], 0), songs[0].size()) << "the pause ended no note";
    for (const auto& song : songs) EXPECT_EQ(last_bytes(song, 112), stop_sequence_bytes());
}

} // namespace
