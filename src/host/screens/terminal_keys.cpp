// The terminal's modes: keys from standard input in raw mode, and the panel's screen on standard
// output (the alternate screen, the cursor hidden). Raw mode starts at the first poll, so that a
// line typed earlier (the song name at the prompt) is still read cooked. Both come back on every
// way out (through the exit path, the hard way out) and while the process is stopped by
// Ctrl+Z, and are taken again when it is continued, once it is in the foreground. A job killed
// in the background ends without touching the shell's screen or its keys. A terminal that goes
// away (its input at an end, EIO, a hang-up seen by poll) is a hang-up, as SIGHUP would say, and
// is not read again.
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

// Whether the process may draw on the terminal at `fd`: it is in the terminal's foreground, or
// the terminal is not the one that job control gives to one job at a time. A job in the
// background (killed while stopped, say) leaves the screen to the shell that has it now.
// Async-signal-safe.
bool in_foreground(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

void restore_screen() {
    if (terminal.screen) {
        if (in_foreground(screen_fd)) write_all(leave_screen, sizeof leave_screen - 1);
        terminal.screen = 0;
    }
}

// The terminal's modes as they were, from the background too: SIGTTOU is held off, so that the
// system lets the change through rather than stop the process for it. Async-signal-safe.
void restore_modes() {
    if (terminal.raw) {
        sigset_t stop_for_terminal, before;
        sigemptyset(&stop_for_terminal);
        sigaddset(&stop_for_terminal, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &stop_for_terminal, &before);
        tcsetattr(terminal_fd, TCSANOW, &terminal.saved);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
    if (terminal.screen && in_foreground(screen_fd)) {
        const int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (write(fd, leave_screen, sizeof leave_screen - 1) < 0) {
            }
            close(fd);
        }
    }
    terminal.screen = 0;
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
volatile sig_atomic_t taking_back = 0; // a stop while the terminal is taken back keeps the above

void before_stop() {
    if (!taking_back) {
        raw_before_stop = terminal.raw;
        screen_before_stop = terminal.screen;
    }
    restore_terminal();
}

// Returns once the process is in the foreground of the terminal at `fd`. Continued in the
// background (bg, kill -CONT), it is stopped again (SIGTTOU), as any job that would change the
// terminal's modes from there, and again at each continue until it has the foreground. False
// when a signal was taken meanwhile (a stop signal: kill %1 continues the job it signals) or
// nothing can bring it to the foreground (its group is orphaned).
bool wait_for_foreground(int fd) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return true;
    return tcsetattr(fd, TCSANOW, &now) == 0; // a change to nothing, which the system lets wait
}

void after_continue() {
    // A stop signal that came while stopped ends the run: the terminal stays as it was put back.
    if (exit_path_stop_signalled() || !(raw_before_stop || screen_before_stop)) return;
    taking_back = 1;
    const bool foreground = wait_for_foreground(raw_before_stop ? terminal_fd : screen_fd);
    taking_back = 0;
    if (!foreground || exit_path_stop_signalled()) return;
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

// A job killed in the background (while stopped, say) ends without its terminal: a read there,
// or a change of its modes, would stop it again (SIGTTIN, SIGTTOU) with the run half ended.
bool left_to_the_shell() {
    return exit_path_stop_signalled() && !in_foreground(terminal_fd);
}

bool poll_key(void*, uint16_t* key) {
    if (terminal.gone || left_to_the_shell()) return false;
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
    if (terminal.gone || left_to_the_shell()) return false;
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
