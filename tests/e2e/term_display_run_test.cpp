// The player run in a pseudo-terminal: its output read back through a small terminal model and
// compared with snapshots of the same moments, in braille and in the blocks of a terminal
// without braille; a terminal too small for the panel, terminals that cannot draw it or give
// its keys, and the terminal standing in for a window that cannot open; the terminal is left as
// it was found however the run ends.
#include "host/screens/term_display.h"
#include "machine/video.h"
#include "player_checks.h"
#include "player_run.h"
#include "session_checks.h"
#include "song_builder.h"
#include "term_util.h"
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// ---- A terminal that keeps what it is sent ---------------------------------------------

// Enough of a terminal for what the display and the program write: cursor moves, clearing,
// the alternate screen (which saves the cursor), the cursor's visibility, UTF-8 characters, CR
// and LF.
struct terminal_model {
    int columns, rows;
    std::vector<char32_t> normal, alternate;
    bool on_alternate = false, cursor_shown = true;
    int row = 0, column = 0;
    std::pair<int, int> saved_cursor{0, 0};
    bool wrap_pending = false;
    std::string partial; // an escape sequence or a character cut at the end of a read

    terminal_model(int c, int r)
        : columns(c), rows(r), normal(size_t(c * r), U' '), alternate(size_t(c * r), U' ') {}
    std::vector<char32_t>& grid() { return on_alternate ? alternate : normal; }
    char32_t at(int r, int c) const {
        return (on_alternate ? alternate : normal)[size_t(r * columns + c)];
    }
    void resize(int c, int r) { *this = terminal_model(c, r, on_alternate, cursor_shown); }
    terminal_model(int c, int r, bool alt, bool shown) : terminal_model(c, r) {
        on_alternate = alt;
        cursor_shown = shown;
    }
    void put(char32_t ch) {
        if (wrap_pending) {
            column = 0;
            line_feed();
            wrap_pending = false;
        }
        grid()[size_t(row * columns + column)] = ch;
        if (++column == columns) {
            column = columns - 1;
            wrap_pending = true;
        }
    }
    void line_feed() {
        if (row + 1 < rows) {
            ++row;
            return;
        }
        auto& g = grid();
        g.erase(g.begin(), g.begin() + columns);
        g.insert(g.end(), size_t(columns), U' ');
    }
    void control(const std::string& params, char final) {
        const bool is_private = !params.empty() && params[0] == '?';
        std::vector<int> n;
        std::string rest = is_private ? params.substr(1) : params;
        size_t at = 0;
        while (at <= rest.size()) {
            const size_t semi = rest.find(';', at);
            const std::string part = rest.substr(at, semi - at);
            n.push_back(part.empty() ? 0 : std::stoi(part));
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
        auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] ? n[i] : fallback; };
        wrap_pending = false;
        if (is_private && (final == 'h' || final == 'l')) {
            if (n[0] == 1049) {
                // As xterm: the cursor is saved on entering and put back on leaving.
                if (final == 'h' && !on_alternate) saved_cursor = {row, column};
                if (final == 'l' && on_alternate) std::tie(row, column) = saved_cursor;
                on_alternate = final == 'h';
                if (on_alternate) alternate.assign(alternate.size(), U' ');
            }
            if (n[0] == 25) cursor_shown = final == 'h';
        } else if (final == 'H') {
            row = std::min(arg(0, 1), rows) - 1;
            column = std::min(arg(1, 1), columns) - 1;
        } else if (final == 'C') {
            column = std::min(column + arg(0, 1), columns - 1);
        } else if (final == 'J' && arg(0, 0) == 2) {
            grid().assign(grid().size(), U' ');
        }
    }
    void feed(const std::string& bytes) {
        const std::string text = partial + bytes;
        partial.clear();
        for (size_t i = 0; i < text.size();) {
            const auto b = static_cast<uint8_t>(text[i]);
            if (b == 0x1b) {
                if (i + 1 >= text.size()) {
                    partial = text.substr(i);
                    return;
                }
                if (text[i + 1] != '[') {
                    i += 2;
                    continue;
                }
                size_t end = i + 2;
                while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
                if (end >= text.size()) {
                    partial = text.substr(i);
                    return;
                }
                control(text.substr(i + 2, end - i - 2), text[end]);
                i = end + 1;
            } else if (b == '\r') {
                column = 0;
                wrap_pending = false;
                ++i;
            } else if (b == '\n') {
                line_feed();
                wrap_pending = false;
                ++i;
            } else if (b < 0x20) {
                ++i;
            } else {
                const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (i + length > text.size()) {
                    partial = text.substr(i);
                    return;
                }
                char32_t c = length == 1   ? b
                             : length == 2 ? b & 0x1F
                             : length == 3 ? b & 0x0F
                                           : b & 0x07;
                for (size_t k = 1; k < length; ++k) c = (c << 6) | (text[i + k] & 0x3F);
                put(c);
                i += length;
            }
        }
    }
    // One row as UTF-8, trailing blanks dropped.
    std::string line(int r) const {
        std::u32string text;
        for (int c = 0; c < columns; ++c) text += at(r, c);
        while (!text.empty() && text.back() == U' ') text.pop_back();
        return utf8(text);
    }
    bool shows(const std::string& text) const {
        for (int r = 0; r < rows; ++r)
            if (line(r).find(text) != std::string::npos) return true;
        return false;
    }
};

// The dot patterns the terminal shows in the panel's place; 0x100 for a cell that is no
// braille character or blank.
std::vector<int> shown_cells(const terminal_model& t, const term_scale& scale) {
    std::vector<int> cells;
    for (int r = 0; r < scale.rows; ++r)
        for (int c = 0; c < scale.columns; ++c) {
            const char32_t ch = t.at(r, c);
            cells.push_back(ch == U' '                     ? 0
                            : ch >= 0x2800 && ch <= 0x28FF ? int(ch - 0x2800)
                                                           : 0x100);
        }
    return cells;
}

// A snapshot reduced to dots: a dot is lit when any pixel it stands for is.
std::vector<int> snapshot_cells(const screen_image& image, const term_scale& scale) {
    static const int bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    std::vector<int> cells;
    for (int r = 0; r < scale.rows; ++r)
        for (int c = 0; c < scale.columns; ++c) {
            int dots = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 2; ++i)
                    for (int dy = 0; dy < scale.dot_height_rows; ++dy)
                        for (int dx = 0; dx < scale.dot_width_px; ++dx) {
                            const int x = (c * 2 + i) * scale.dot_width_px + dx;
                            const int y = (r * 4 + j) * scale.dot_height_rows + dy;
                            if (x < image.width && y < image.height && image.lit(x, y))
                                dots |= bit[j][i];
                        }
            cells.push_back(dots);
        }
    return cells;
}

// The halves the terminal shows where it has no braille: bit 0 the top half of a cell, bit 1 the
// bottom half; 0x100 for a cell that is no block or blank.
std::vector<int> shown_halves(const terminal_model& t, const term_scale& scale) {
    std::vector<int> cells;
    for (int r = 0; r < scale.rows; ++r)
        for (int c = 0; c < scale.columns; ++c) {
            const char32_t ch = t.at(r, c);
            cells.push_back(ch == U' '        ? 0
                            : ch == U'\u2580' ? 1
                            : ch == U'\u2584' ? 2
                            : ch == U'\u2588' ? 3
                                              : 0x100);
        }
    return cells;
}

// A snapshot reduced to halves of cells: a half is lit when any pixel it stands for is.
std::vector<int> snapshot_halves(const screen_image& image, const term_scale& scale) {
    const int width = 2 * scale.dot_width_px, height = 2 * scale.dot_height_rows;
    std::vector<int> cells;
    for (int r = 0; r < scale.rows; ++r)
        for (int c = 0; c < scale.columns; ++c) {
            int halves = 0;
            for (int half = 0; half < 2; ++half)
                for (int y = (2 * r + half) * height; y < (2 * r + half + 1) * height; ++y)
                    for (int x = c * width; x < (c + 1) * width; ++x)
                        if (x < image.width && y < image.height && image.lit(x, y))
                            halves |= 1 << half;
            cells.push_back(halves);
        }
    return cells;
}

int differing(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// ---- The player in a pseudo-terminal ------------------------------------------------------

struct pty_run {
    int master = -1, slave = -1;
    pid_t pid = -1;
    termios before{};
    std::string output;
    terminal_model screen{160, 51};
    // The child's terminal and locale, and what else it is given; an empty value unsets.
    std::vector<std::pair<std::string, std::string>> env = {
        {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}};
    bool stdin_null = false; // standard input from /dev/null, not the terminal
    std::string exe = VARNOLO_EXE;

    bool start(const std::string& dir, int columns, int rows, const char* keys,
               std::vector<std::string> args = {"song.mid"}) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const std::string slave_name = ptsname(master);
        slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(slave, TIOCSWINSZ, &size);
        screen.resize(columns, rows);
        tcgetattr(slave, &before);
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::vector<char*> argv = {exe.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setsid();
            const int tty = open(slave_name.c_str(), O_RDWR);
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(127);
            dup2(stdin_null ? open("/dev/null", O_RDONLY) : tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("VARNOLO_CLOCK", "real", 1);
            setenv("VARNOLO_VIDEO", "term", 1);
            setenv("VARNOLO_COM1", "null", 1);
            setenv("VARNOLO_COM2", "null", 1);
            unsetenv("VARNOLO_SNAPSHOT");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            if (keys)
                setenv("VARNOLO_KEYS", keys, 1);
            else
                unsetenv("VARNOLO_KEYS");
            for (const auto& [name, value] : env)
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        return pid > 0;
    }
    // Reads what the player wrote until `done` holds or the time is up (twenty seconds).
    bool pump_until(const std::function<bool()>& done, int limit_ms = 20000) {
        for (int waited = 0;; waited += 20) {
            char buffer[65536];
            ssize_t n;
            while ((n = read(master, buffer, sizeof buffer)) > 0) {
                output.append(buffer, size_t(n));
                screen.feed(std::string(buffer, size_t(n)));
            }
            if (done()) return true;
            if (waited >= limit_ms) return false;
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }
    void pump_for(int ms) {
        pump_until([] { return false; }, ms);
    }
    // Types a key, at a person's pace: each key reaches the player in a read of its own.
    void type(const std::string& bytes) {
        if (write(master, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "cannot type";
        pump_for(150);
    }
    void resize(int columns, int rows) {
        pump_for(0);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &size);
        screen.resize(columns, rows);
        kill(pid, SIGWINCH);
    }
    // The player's wait status, or -1 when it had to be killed.
    int finish() {
        int status = 0;
        const bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        pump_for(0);
        return ended ? status : -1;
    }
    // F9 and "y": the player quits; its wait status, as finish() gives it.
    int quit() {
        type("\x1b[20~");
        type("y");
        return finish();
    }
    bool panel_shown() const { return screen.on_alternate && screen.shows("song.mid  "); }
    ~pty_run() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// How the terminal shows the panel's place, cell by cell: shown_cells or shown_halves.
using cell_reading = std::vector<int> (*)(const terminal_model&, const term_scale&);

// Reads what the player writes until the terminal shows `want`, read by `read` at `scale`, for
// at most `limit_ms`; else how many cells differ.
testing::AssertionResult pump_until_shown(pty_run& t, cell_reading read, const term_scale& scale,
                                          const std::vector<int>& want, int limit_ms = 20000) {
    if (t.pump_until([&] { return differing(read(t.screen, scale), want) == 0; }, limit_ms))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing(read(t.screen, scale), want) << " cells differ";
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The screen a virtual-time run of the song in `dir` shows stopped, before any key has changed
// it: the player's last screen after F9 and "y".
screen_image stopped_screen(const std::string& dir) {
    const std::string run_dir = scratch_dir();
    std::filesystem::copy_file(dir + "/song.mid", run_dir + "/song.mid");
    const player_result r = run_player(
        run_dir, {"song.mid"}, {{"VARNOLO_KEYS", "F9 y"}, {"VARNOLO_SNAPSHOT", "last.pbm"}});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_pbm(run_dir + "/last.pbm");
}

bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class TermDisplayRun : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();
    void SetUp() override {
        // About twenty seconds of notes on four channels, for meters that move.
        song_builder song;
        for (uint8_t n = 0; n < 40; ++n)
            song.event(0, {uint8_t(0x90 | (n & 3)), uint8_t(60 + n % 12), 100})
                .event(48, {uint8_t(0x80 | (n & 3)), uint8_t(60 + n % 12), 0});
        song.end(96);
        song.write(dir + "/song.mid");
    }
    // What every end must leave: the normal screen, the cursor shown, the modes as they were.
    static void expect_restored(const pty_run& t, const std::string& how) {
        const std::string& out = t.output;
        const size_t entered = out.rfind("\x1b[?1049h");
        ASSERT_NE(entered, std::string::npos) << how;
        const size_t left = out.rfind("\x1b[?1049l");
        EXPECT_TRUE(left != std::string::npos && left > entered) << how;
        EXPECT_EQ(out.find("\x1b[?", left + 1), std::string::npos) << how << ": a mode after";
        const size_t hidden = out.rfind("\x1b[?25l");
        const size_t shown = out.rfind("\x1b[?25h");
        EXPECT_TRUE(shown != std::string::npos && shown > hidden) << how;
        EXPECT_FALSE(t.screen.on_alternate) << how;
        EXPECT_TRUE(t.screen.cursor_shown) << how;
        termios after{};
        ASSERT_EQ(tcgetattr(t.slave, &after), 0);
        EXPECT_TRUE(same_modes(t.before, after)) << how;
    }
    // F9 and "y" end the run with exit status `wanted` and leave the terminal as it was.
    static void expect_quit(pty_run& t, int wanted, const std::string& how) {
        const int status = t.quit();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), wanted);
        expect_restored(t, how);
    }
};

TEST_F(TermDisplayRun, TheScreenIsTheSnapshotHalvedAcross) {
    pty_run t;
    ASSERT_TRUE(t.start(dir, 160, 51, "Right Tab Right Up Up +500ms snap:panel.pbm"));
    ASSERT_TRUE(t.pump_until([&] { return file_exists(dir + "/panel.pbm"); }));
    const screen_image snapshot = read_pbm(dir + "/panel.pbm");
    ASSERT_EQ(snapshot.width, 640);
    // The last frame comes at most 1/30 s later.
    const std::vector<int> want = snapshot_cells(snapshot, full_scale);
    EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, want));
    EXPECT_EQ(t.screen.line(50).substr(0, 19), "song.mid  stopped  ");
    EXPECT_NE(t.screen.line(50).find("F9 quit"), std::string::npos);
    EXPECT_FALSE(t.screen.cursor_shown);

    // F1: the About box is open.
    t.type("\x1bOP");
    EXPECT_TRUE(t.pump_until([&] { return t.screen.shows("stopped  dialog"); }, 3000));
    t.type("x");
    EXPECT_TRUE(t.pump_until([&] { return !t.screen.shows("dialog"); }, 3000));

    ASSERT_NO_FATAL_FAILURE(expect_quit(t, 0, "F9 y"));
    EXPECT_TRUE(t.screen.shows("Total Step")) << "the report on the normal screen";
}

TEST_F(TermDisplayRun, AResizeWhilePlayingRedrawsAtTheNewScale) {
    pty_run t;
    ASSERT_TRUE(t.start(dir, 160, 51, "F10 +3s F10 +1s snap:after.pbm"));
    ASSERT_TRUE(t.pump_until([&] { return t.screen.shows("song.mid  playing 0:01"); }));
    const size_t before_resize = t.output.size();
    t.resize(80, 24);
    ASSERT_TRUE(t.pump_until([&] { return t.screen.shows("shows the full panel"); }, 3000));
    EXPECT_NE(t.output.find("\x1b[2J", before_resize), std::string::npos) << "a full redraw";
    EXPECT_TRUE(t.screen.shows("song.mid  playing 0:0"));
    // Once stopped and still, the terminal holds the snapshot at four pixels by three rows a dot.
    ASSERT_TRUE(t.pump_until([&] { return file_exists(dir + "/after.pbm"); }));
    const std::vector<int> want = snapshot_cells(read_pbm(dir + "/after.pbm"), third_scale);
    EXPECT_TRUE(pump_until_shown(t, shown_cells, third_scale, want));
    EXPECT_EQ(t.screen.line(17).substr(0, 17), "song.mid  stopped");
    EXPECT_EQ(t.screen.line(18).substr(0, 13), "F10 play/stop");

    // Back to full size: the whole panel again.
    t.resize(160, 51);
    ASSERT_TRUE(t.pump_until([&] { return t.screen.shows("F1 about  F9 quit"); }, 3000));
    const std::vector<int> full = snapshot_cells(read_pbm(dir + "/after.pbm"), full_scale);
    EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, full));
    kill(t.pid, SIGTERM);
    EXPECT_NE(t.finish(), -1);
}

TEST_F(TermDisplayRun, ASignalLeavesTheTerminalAsItWas) {
    for (int signal_number : {SIGINT, SIGHUP}) {
        pty_run t;
        ASSERT_TRUE(t.start(dir, 80, 24, nullptr));
        ASSERT_TRUE(t.pump_until([&] { return t.panel_shown(); })) << signal_number;
        t.type("\x1b[21~"); // F10: a song playing
        ASSERT_TRUE(t.pump_until([&] { return t.screen.shows("song.mid  playing"); }))
            << signal_number;
        kill(t.pid, signal_number);
        const int status = t.finish();
        ASSERT_TRUE(WIFEXITED(status)) << signal_number << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        expect_restored(t, strsignal(signal_number));
    }
}

TEST_F(TermDisplayRun, AStopPutsTheScreenBackAndAContinueRedrawsIt) {
    pty_run t;
    ASSERT_TRUE(t.start(dir, 160, 51, nullptr));
    const std::vector<int> panel = snapshot_cells(stopped_screen(dir), full_scale);
    ASSERT_TRUE(pump_until_shown(t, shown_cells, full_scale, panel)) << "the panel is not shown";
    const size_t before_stop = t.output.size();
    // The player has a session of its own, so the stop itself does not happen; its handler
    // leaves the screen and takes it again as after a continue.
    kill(t.pid, SIGTSTP);
    ASSERT_TRUE(t.pump_until([&] {
        const size_t left = t.output.find("\x1b[?1049l", before_stop);
        return left != std::string::npos && t.output.find("\x1b[2J", left) != std::string::npos &&
               t.panel_shown();
    }));
    EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, panel));
    const int status = t.quit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    expect_restored(t, "after a stop");
}

TEST_F(TermDisplayRun, WithoutBrailleThePanelIsBlocksThatDecodeToTheScreen) {
    // The Linux console, in a locale that is not UTF-8: its fonts have the PC's blocks.
    pty_run t;
    t.env = {{"TERM", "linux"}, {"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}};
    ASSERT_TRUE(t.start(dir, 160, 51, "Right Tab Right Up Up +500ms snap:panel.pbm"));
    ASSERT_TRUE(t.pump_until([&] { return file_exists(dir + "/panel.pbm"); }));
    const screen_image snapshot = read_pbm(dir + "/panel.pbm");
    const std::vector<int> want = snapshot_halves(snapshot, full_scale);
    EXPECT_GT(std::count(want.begin(), want.end(), 3), 100) << "a screen with lit cells";
    EXPECT_TRUE(pump_until_shown(t, shown_halves, full_scale, want));
    EXPECT_EQ(t.output.find("\xe2\xa0"), std::string::npos) << "a braille character was sent";
    EXPECT_NE(t.screen.line(50).find("Left/Right select"), std::string::npos) << t.screen.line(50);

    // Smaller: the blocks at four pixels by three rows a dot, two halves a cell.
    t.resize(80, 24);
    const std::vector<int> third = snapshot_halves(snapshot, third_scale);
    EXPECT_TRUE(pump_until_shown(t, shown_halves, third_scale, third));
    ASSERT_NO_FATAL_FAILURE(expect_quit(t, 0, "F9 y"));
    // The screen is cleared before it is left, so a terminal with no alternate screen shows the
    // report on its own.
    EXPECT_NE(t.output.rfind("\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(t.screen.shows("Total Step"));
}

TEST_F(TermDisplayRun, ATerminalTooSmallAsksForTheLeastSizeUntilItGrows) {
    pty_run t;
    ASSERT_TRUE(t.start(dir, 60, 20, nullptr));
    const std::string line = "the panel needs at least 80x18 (this is 60x20)";
    ASSERT_TRUE(t.pump_until([&] { return t.screen.on_alternate && t.screen.shows(line); }))
        << t.output.size() << " bytes";
    // One line, centred, and nothing else on the screen.
    EXPECT_EQ(t.screen.line(9), std::string((60 - line.size()) / 2, ' ') + line);
    for (int r = 0; r < 20; ++r) {
        if (r == 9) continue;
        EXPECT_EQ(t.screen.line(r), "") << "row " << r;
    }

    // Grown: the whole panel as the program draws it.
    const std::vector<int> panel = snapshot_cells(stopped_screen(dir), full_scale);
    t.resize(160, 51);
    EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, panel));
    EXPECT_EQ(t.screen.line(50).substr(0, 17), "song.mid  stopped");
    EXPECT_FALSE(t.screen.shows("the panel needs"));
    // Smaller again, the keys still quit.
    t.resize(70, 30);
    ASSERT_TRUE(t.pump_until([&] { return t.screen.shows("(this is 70x30)"); }, 3000));
    expect_quit(t, 0, "F9 y while too small");
}

// A terminal that cannot draw the panel, or give it keys: one line says so, on the terminal.
TEST_F(TermDisplayRun, ATerminalThatCannotShowThePanelSaysWhy) {
    struct case_ {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        bool stdin_null;
        int status;
        std::string line;
    };
    const case_ cases[] = {
        {"dumb, by default",
         {{"TERM", "dumb"}, {"VARNOLO_VIDEO", ""}, {"VARNOLO_KEYS", "F9 y"}},
         false,
         0,
         "varnolo: no panel is drawn: no display for a window (DISPLAY is not set), and the "
         "terminal cannot draw the panel (TERM is 'dumb')"},
        {"no UTF-8, by default",
         {{"TERM", "xterm"}, {"LANG", ""}, {"VARNOLO_VIDEO", ""}, {"VARNOLO_KEYS", "F9 y"}},
         false,
         0,
         "varnolo: no panel is drawn: no display for a window (DISPLAY is not set), and the "
         "terminal panel needs a UTF-8 locale (no locale is set): set LANG=C.UTF-8"},
        {"no UTF-8, asked for",
         {{"TERM", "xterm"}, {"LANG", "en_US.ISO-8859-1"}},
         false,
         1,
         "varnolo: VARNOLO_VIDEO: the terminal panel needs a UTF-8 locale (LANG is "
         "'en_US.ISO-8859-1'): set LANG=C.UTF-8"},
        {"keys from /dev/null",
         {},
         true,
         1,
         "varnolo: VARNOLO_VIDEO: keys come from the terminal, and standard input is not one (a "
         "key script can type them)"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        pty_run t;
        for (const auto& e : c.env) {
            auto same = std::find_if(t.env.begin(), t.env.end(),
                                     [&](const auto& kept) { return kept.first == e.first; });
            if (same != t.env.end())
                same->second = e.second;
            else
                t.env.push_back(e);
        }
        t.stdin_null = c.stdin_null;
        ASSERT_TRUE(t.start(dir, 160, 51, nullptr));
        const int status = t.finish();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << t.output;
        EXPECT_TRUE(t.screen.shows(c.line)) << t.output;
        EXPECT_FALSE(t.screen.on_alternate);
        EXPECT_EQ(t.output.find("\x1b[?1049h"), std::string::npos) << "no panel was drawn";
    }
}

// A window that cannot open, by default, where the terminal can show the panel: it does, and one
// line said why, seen on the normal screen after the run. Here the window's module needs a
// library that is missing, as on a system without SDL.
TEST_F(TermDisplayRun, WithoutItsLibraryTheWindowGivesWayToTheTerminal) {
    if (std::filesystem::exists(std::string(VARNOLO_MODULE_DIR) + "/" + VARNOLO_WINDOW_MODULE))
        GTEST_SKIP() << "the modules are installed, so a copy of the program finds them";
    pty_run t;
    t.exe = dir + "/varnolo";
    std::filesystem::copy_file(VARNOLO_EXE, t.exe);
    std::filesystem::copy_file(VARNOLO_NEEDS_ABSENT_MODULE, dir + "/" + VARNOLO_WINDOW_MODULE);
    t.env.push_back({"VARNOLO_VIDEO", ""});
    t.env.push_back({"DISPLAY", ":99"});
    const std::vector<int> panel = snapshot_cells(stopped_screen(dir), full_scale);
    ASSERT_TRUE(t.start(dir, 160, 51, nullptr));
    EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, panel))
        << "the panel is not shown in the terminal";
    ASSERT_NO_FATAL_FAILURE(expect_quit(t, 0, "F9 y"));
    EXPECT_TRUE(t.screen.shows("varnolo: VARNOLO_VIDEO: no window (the window needs "
                               "libvarnolo-absent.so, which is not installed); the panel is drawn "
                               "in the terminal"))
        << t.output.substr(0, 400);
}

// A host message raised while the panel is shown (no audio output for the instrument, a capture
// that cannot be written) keeps the panel whole: it is in the status line, for some seconds, and
// on the normal screen once the run is over, before the report.
TEST_F(TermDisplayRun, AMessageGoesToTheStatusLineAndThenToTheNormalScreen) {
    std::ofstream(dir + "/empty.conf").close();
    struct message_case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::string message;
        int status;
    };
    const message_case cases[] = {
        {"no audio output",
         {{"VARNOLO_COM1", "synth"},
          {"PULSE_SERVER", "unix:" + dir + "/no-such-socket"},
          {"ALSA_CONFIG_PATH", dir + "/empty.conf"},
          {"JACK_DEFAULT_SERVER", "varnolo-no-server-" + std::to_string(getpid())},
          {"SDL_AUDIODRIVER", "no-such-driver"}},
         "COM1: no audio output (tried pulseaudio, jack, alsa, sdl2); COM1 plays to nothing "
         "(wav:FILE in VARNOLO_COM1 renders the instrument into a file)",
         0},
        {"a write failure",
         {{"VARNOLO_COM1", "capture:/dev/full"}},
         "VARNOLO_COM1: capture:/dev/full: No space left on device",
         4},
    };
    // Dense enough that a capture's first block is full within a second.
    song_builder song;
    for (int n = 0; n < 600; ++n)
        song.event(n ? 2 : 0, {0x90, uint8_t(60 + n % 12), 100})
            .event(2, {0x80, uint8_t(60 + n % 12), 0});
    song.end(0);
    song.write(dir + "/song.mid");
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir + "/after.pbm");
        pty_run t;
        t.env.insert(t.env.end(), c.env.begin(), c.env.end());
        // The message comes as the song plays; the panel is still once stopped, seconds later.
        ASSERT_TRUE(t.start(dir, 160, 51, "F10 +3s F10 +1s snap:after.pbm"));
        ASSERT_TRUE(t.pump_until([&] { return file_exists(dir + "/after.pbm"); }));
        const std::vector<int> want = snapshot_cells(read_pbm(dir + "/after.pbm"), full_scale);
        EXPECT_TRUE(pump_until_shown(t, shown_cells, full_scale, want, 1000));
        // After the song's name and state where the line has room for both.
        EXPECT_NE(t.screen.line(50).find(c.message), std::string::npos) << t.screen.line(50);
        for (int row = 0; row < 50; ++row)
            EXPECT_EQ(t.screen.line(row).find("varnolo"), std::string::npos) << "row " << row;
        // Some seconds later it has gone, and the keys are there.
        EXPECT_TRUE(t.pump_until(
            [&] { return t.screen.line(50).find(c.message) == std::string::npos; }, 5000));
        EXPECT_NE(t.screen.line(50).find("F9 quit"), std::string::npos) << t.screen.line(50);
        ASSERT_NO_FATAL_FAILURE(expect_quit(t, c.status, c.what));
        const size_t left = t.output.rfind("\x1b[?1049l");
        const size_t said = t.output.find("varnolo: " + c.message + "\r\n", left);
        EXPECT_NE(said, std::string::npos) << t.output.substr(left);
        EXPECT_LT(said, t.output.find("Total Step", left));
        EXPECT_TRUE(t.screen.shows("varnolo: " + c.message.substr(0, 100)));
    }
}

// A song that does not play whole says what plays in the status line while it is loaded: a
// format 1 song whose first track has notes (not merged), a format 2 song; a merged one says
// nothing of the kind.
TEST_F(TermDisplayRun, TheStatusLineSaysWhatOfTheSongPlays) {
    struct hint_case {
        uint16_t format;
        bool notes_first;
        std::string status; // how the status line begins
    };
    const hint_case cases[] = {
        {1, true, "song.mid  stopped  only track 1 of 2 plays   "},
        {2, false, "song.mid  stopped  only sequence 1 of 2 plays   "},
        {1, false, "song.mid  stopped   song.mid: a format 1 song of 2 tracks whose first"},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.status);
        song_builder first, second;
        first.tempo(0, 500000);
        if (c.notes_first) first.event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0});
        first.end();
        second.event(0, {0x91, 64, 100}).event(96, {0x81, 64, 0}).end();
        song_builder::write_bytes(dir + "/song.mid",
                                  song_builder::file_of(c.format, 96, {first, second}));
        pty_run t;
        ASSERT_TRUE(t.start(dir, 160, 51, nullptr));
        EXPECT_TRUE(t.pump_until([&] { return t.screen.line(50).rfind(c.status, 0) == 0; }, 5000))
            << t.screen.line(50);
        const int status = t.quit();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Three songs in the terminal: the alternate screen is entered once and left once, at the end,
// so no song's end shows the normal screen; the reports, held meanwhile, come after it.
TEST_F(TermDisplayRun, ThePanelStaysUpFromTheFirstSongToTheLast) {
    for (const char* name : {"a.mid", "b.mid", "c.mid"})
        marked_song(0, 60, 2).write(dir + "/" + name);
    pty_run t;
    ASSERT_TRUE(t.start(dir, 160, 51, nullptr, {"a.mid", "b.mid", "c.mid"}));
    const int status = t.finish();
    ASSERT_TRUE(WIFEXITED(status)) << t.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = t.output.find(what); at != std::string::npos;
             at = t.output.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\x1b[?1049h"), 1u);
    EXPECT_EQ(count("\x1b[?1049l"), 1u);
    const size_t left = t.output.find("\x1b[?1049l");
    // Before the panel only the first song's start; every report after it, in order.
    EXPECT_LT(t.output.find("Song 1 of 3: a.mid"), t.output.find("\x1b[?1049h"));
    EXPECT_GT(t.output.find("Total Step"), left);
    EXPECT_GT(t.output.find("Song 2 of 3: b.mid"), left);
    EXPECT_LT(t.output.find("Song 2 of 3: b.mid"), t.output.find("Song 3 of 3: c.mid"));
    EXPECT_FALSE(t.screen.on_alternate);
    EXPECT_TRUE(t.screen.shows("Song 3 of 3: c.mid")) << t.output;
}

// PgUp as soon as the second and last song shows: the run goes back to the first song with the
// panel up all the while, and the reports wait for its end.
TEST_F(TermDisplayRun, PgUpOnTheLastSongKeepsThePanelUp) {
    marked_song(0, 60, 4).write(dir + "/w1.mid");
    marked_song(1, 64, 24).write(dir + "/w2.mid");
    pty_run t;
    ASSERT_TRUE(t.start(dir, 160, 51, nullptr, {"--play", "w1.mid", "w2.mid"}));
    ASSERT_TRUE(t.pump_until([&] { return t.screen.line(50).rfind("2/2 w2.mid", 0) == 0; }))
        << t.screen.line(50);
    t.type("\x1b[5~");
    ASSERT_TRUE(t.pump_until([&] { return t.screen.line(50).rfind("1/2 w1.mid", 0) == 0; }))
        << t.screen.line(50);
    ASSERT_TRUE(t.pump_until([&] { return t.screen.line(50).rfind("2/2 w2.mid", 0) == 0; }))
        << t.screen.line(50);
    const int status = t.quit();
    ASSERT_TRUE(WIFEXITED(status)) << t.output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const size_t left = t.output.find("\x1b[?1049l");
    EXPECT_EQ(t.output.find("\x1b[?1049h", t.output.find("\x1b[?1049h") + 1), std::string::npos)
        << "the alternate screen was entered again: " << t.output.substr(left, 400);
    EXPECT_EQ(t.output.rfind("\x1b[?1049l"), left) << "the alternate screen was left twice";
    EXPECT_GT(t.output.find("Total Step"), left);
    EXPECT_GT(t.output.find("Song 1 of 2: w1.mid", t.output.find("\x1b[?1049h")), left);
}

// With no panel, a song that waits for F10 says so, and which keys play and quit; one that
// plays at once says nothing of it.
TEST_F(TermDisplayRun, WithNoPanelTheKeysThatPlayAreSaid) {
    const std::string said = "varnolo: no panel: F10 plays and stops the song, F9 then y quits "
                             "(-p plays at once)\r\n";
    struct keys_case {
        std::vector<std::string> args;
        bool says;
    };
    const keys_case cases[] = {{{"song.mid"}, true}, {{"-p", "song.mid"}, false}};
    for (const keys_case& c : cases) {
        SCOPED_TRACE(c.args.front());
        pty_run t;
        t.env.push_back({"VARNOLO_VIDEO", "none"});
        ASSERT_TRUE(t.start(dir, 160, 51, nullptr, c.args));
        if (c.says) {
            EXPECT_TRUE(t.pump_until([&] { return t.output.find(said) != std::string::npos; }))
                << t.output;
        }
        const int status = t.quit();
        ASSERT_TRUE(WIFEXITED(status)) << t.output;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(t.output.find(said) != std::string::npos, c.says) << t.output;
        EXPECT_NE(t.output.find("Total Step"), std::string::npos) << t.output;
    }
}

} // namespace
