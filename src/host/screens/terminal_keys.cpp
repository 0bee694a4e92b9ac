// The terminal's modes: keys from standard input in raw mode, and the panel's screen on standard
// output (the alternate screen, the cursor hidden). Raw mode starts at the first poll, so that a
// line typed earlier (the song name at the prompt) is still read cooked. Both come back on every
// way out (through the exit path, the hard way out) and while the process is stopped by
// Ctrl+Z, and are taken again when it is continued. A terminal that goes away (its input at an
// end, EIO, a hang-up seen by poll) is a hang-up, as SIGHUP would say, and is not read again.
#include "host/screens/terminal_keys.h"
#include "host/process/exit_path.h"
#include "host/process/job_control.h"
#include "host/process/real_clock.h"
#include "host/process/whole_file.h"
#include "host/screens/key_mapping.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int terminal_fd = 0;
constexpr int screen_fd = 1;
constexpr char enter_screen[] = "\x1b[?1049h\x1b[?25l";
// The screen is cleared first for a terminal with no alternate screen (the Linux console), where
// the panel would otherwise stay under the report.
constexpr char leave_screen[] = "\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";
// A lone Escape is told from the start of a sequence when nothing follows within this time.
constexpr machine_time escape_wait_units = units_per_second * 30 / 1000; // 30 ms

struct terminal_state {
    termios saved{};
    volatile sig_atomic_t raw = 0;
    volatile sig_atomic_t screen = 0;      // the alternate screen is in use
    volatile sig_atomic_t screen_lost = 0; // continued after a stop: the screen is to be redrawn
    bool gone = false;                     // hung up: nothing more is read
    uint8_t pending[64];
    size_t pending_count = 0;
    machine_time pending_since_units = 0; // on the host's clock
};
terminal_state terminal;

// Writes a fixed string whole; async-signal-safe.
void write_all(const char* text, size_t size) {
    write_whole(screen_fd, text, size);
}

void restore_screen() {
    if (terminal.screen) {
        write_all(leave_screen, sizeof leave_screen - 1);
        terminal.screen = 0;
    }
}

// The terminal's modes as they were; async-signal-safe.
void restore_modes() {
    if (terminal.raw) {
        tcsetattr(terminal_fd, TCSANOW, &terminal.saved);
        terminal.raw = 0;
    }
}

void restore_terminal() {
    restore_screen();
    restore_modes();
}

// For the hard way out: the same, without waiting for a terminal that takes nothing (stopped by
// Ctrl+S, a stalled connection). The screen's string goes through a descriptor of its own that
// does not block; async-signal-safe.
void restore_terminal_at_once() {
    if (terminal.screen) {
        const int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (write(fd, leave_screen, sizeof leave_screen - 1) < 0) {
            }
            close(fd);
        }
        terminal.screen = 0;
    }
    restore_modes();
}

void hang_up() {
    if (terminal.gone) return;
    terminal.gone = true;
    terminal.pending_count = 0;
    exit_path_hang_up();
}

void make_raw(termios& modes) {
    // Keys one by one without echo; Ctrl+C still interrupts, and output is left as it was.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
}

void enter_raw_mode() {
    if (tcgetattr(terminal_fd, &terminal.saved) != 0) return;
    termios raw = terminal.saved;
    make_raw(raw);
    if (tcsetattr(terminal_fd, TCSANOW, &raw) == 0) terminal.raw = 1;
}

// Ctrl+Z: the terminal as it was while stopped, raw again once continued, the screen redrawn.
volatile sig_atomic_t raw_before_stop = 0;
volatile sig_atomic_t screen_before_stop = 0;

void before_stop() {
    raw_before_stop = terminal.raw;
    screen_before_stop = terminal.screen;
    restore_terminal();
}

void after_continue() {
    termios raw{};
    if (raw_before_stop && tcgetattr(terminal_fd, &raw) == 0) {
        make_raw(raw);
        if (tcsetattr(terminal_fd, TCSANOW, &raw) == 0) terminal.raw = 1;
    }
    if (screen_before_stop) {
        write_all(enter_screen, sizeof enter_screen - 1);
        terminal.screen = 1;
        terminal.screen_lost = 1;
    }
}

void read_waiting_bytes() {
    if (terminal.pending_count == sizeof terminal.pending) return;
    const ssize_t n = read(terminal_fd, terminal.pending + terminal.pending_count,
                           sizeof terminal.pending - terminal.pending_count);
    // Called once poll has said there is input: in raw mode nothing at all is the end of it
    // (cooked, it is Ctrl+D).
    if ((n == 0 && terminal.raw) || (n < 0 && errno == EIO)) return hang_up();
    if (n < 0) return;
    if (terminal.pending_count == 0) terminal.pending_since_units = real_clock_now();
    terminal.pending_count += static_cast<size_t>(n);
}

bool bytes_waiting() {
    if (terminal.gone) return false;
    pollfd p{terminal_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) {
        hang_up();
        return false;
    }
    return p.revents & POLLIN;
}

bool poll_key(void*, uint16_t* key) {
    if (terminal.gone) return false;
    if (!terminal.raw) enter_raw_mode();
    if (bytes_waiting()) read_waiting_bytes();
    while (terminal.pending_count > 0) {
        const bool may_grow = real_clock_now() - terminal.pending_since_units < escape_wait_units &&
                              terminal.pending_count < sizeof terminal.pending;
        uint16_t code = 0;
        const size_t used =
            decode_terminal_key(terminal.pending, terminal.pending_count, may_grow, code);
        if (used == 0) return false; // the rest of a sequence may be on its way
        terminal.pending_count -= used;
        for (size_t i = 0; i < terminal.pending_count; ++i)
            terminal.pending[i] = terminal.pending[i + used];
        terminal.pending_since_units = real_clock_now();
        if (code != 0) {
            *key = code;
            return true;
        }
    }
    return false;
}

bool input_waiting(void*) {
    if (terminal.gone) return false;
    if (terminal.pending_count > 0 &&
        real_clock_now() - terminal.pending_since_units >= escape_wait_units)
        return true;
    return bytes_waiting();
}

// A sleep ends when the terminal has bytes, or once a sequence begun has waited long enough to
// be told from a lone Escape.
machine_time input_due(void*) {
    if (terminal.pending_count == 0) return real_clock_never;
    return terminal.pending_since_units + escape_wait_units;
}

// The hard way out's restore and the Ctrl+Z path, for the keys and the screen alike.
void install_restore_paths() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    exit_path_add_emergency(restore_terminal_at_once);
    job_control_add(before_stop, after_continue);
}

bool opened = false;

} // namespace

bool open_terminal_keys(key_source& keys, std::string& error) {
    if (!isatty(terminal_fd)) {
        error = "standard input is not a terminal";
        return false;
    }
    if (!opened) {
        opened = true;
        install_restore_paths();
        real_clock_watch_input(input_waiting, nullptr, terminal_fd, input_due);
    }
    keys.self = nullptr;
    keys.poll = poll_key;
    return true;
}

void restore_terminal_keys() {
    restore_terminal();
}

void terminal_screen_enter() {
    if (terminal.screen) return;
    install_restore_paths();
    write_all(enter_screen, sizeof enter_screen - 1);
    terminal.screen = 1;
}

void terminal_screen_leave() {
    restore_screen();
}

bool terminal_screen_shown() {
    return terminal.screen != 0;
}

void terminal_hung_up() {
    hang_up();
}

bool terminal_screen_lost() {
    if (!terminal.screen_lost) return false;
    terminal.screen_lost = 0;
    return true;
}
