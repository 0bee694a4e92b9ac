// The terminal's modes: keys from standard input in raw mode, and the panel's screen on standard
// output (the alternate screen, the cursor hidden). Raw mode starts at the first poll, so that a
// line typed earlier (the song name at the prompt) is still read cooked. Both come back on every
// way out (through the exit path, on a second stop signal) and while the process is stopped by
// Ctrl+Z, and are taken again when it is continued.
#include "host/screens/terminal_keys.h"
#include "host/process/exit_path.h"
#include "host/process/real_clock.h"
#include "host/screens/key_mapping.h"
#include <cerrno>
#include <chrono>
#include <csignal>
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
constexpr auto escape_wait = std::chrono::milliseconds(30);

struct terminal_state {
    termios saved{};
    volatile sig_atomic_t raw = 0;
    volatile sig_atomic_t screen = 0;      // the alternate screen is in use
    volatile sig_atomic_t screen_lost = 0; // continued after a stop: the screen is to be redrawn
    uint8_t pending[64];
    size_t pending_count = 0;
    std::chrono::steady_clock::time_point pending_since;
};
terminal_state terminal;

// Writes a fixed string whole; async-signal-safe.
void write_all(const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(screen_fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

void restore_screen() {
    if (terminal.screen) {
        write_all(leave_screen, sizeof leave_screen - 1);
        terminal.screen = 0;
    }
}

void restore_terminal() {
    restore_screen();
    if (terminal.raw) {
        tcsetattr(terminal_fd, TCSANOW, &terminal.saved);
        terminal.raw = 0;
    }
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

// Ctrl+Z: the terminal as it was while stopped, raw again once continued. The handler runs
// with SIGTSTP unblocked (SA_NODEFER), so the stop happens inside raise.
void on_stop_signal(int) {
    const int saved_errno = errno;
    const bool was_raw = terminal.raw;
    const bool had_screen = terminal.screen;
    restore_terminal();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    // Here the process has been continued.
    stop.sa_handler = on_stop_signal;
    stop.sa_flags = SA_NODEFER;
    sigaction(SIGTSTP, &stop, nullptr);
    termios raw{};
    if (was_raw && tcgetattr(terminal_fd, &raw) == 0) {
        make_raw(raw);
        if (tcsetattr(terminal_fd, TCSANOW, &raw) == 0) terminal.raw = 1;
    }
    if (had_screen) {
        write_all(enter_screen, sizeof enter_screen - 1);
        terminal.screen = 1;
        terminal.screen_lost = 1;
    }
    errno = saved_errno;
}

void install_signal_paths() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    stop.sa_flags = SA_NODEFER;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
}

void read_waiting_bytes() {
    if (terminal.pending_count == sizeof terminal.pending) return;
    const ssize_t n = read(terminal_fd, terminal.pending + terminal.pending_count,
                           sizeof terminal.pending - terminal.pending_count);
    if (n <= 0) return;
    if (terminal.pending_count == 0) terminal.pending_since = std::chrono::steady_clock::now();
    terminal.pending_count += static_cast<size_t>(n);
}

bool bytes_waiting() {
    pollfd p{terminal_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool poll_key(void*, uint16_t* key) {
    if (!terminal.raw) enter_raw_mode();
    if (bytes_waiting()) read_waiting_bytes();
    while (terminal.pending_count > 0) {
        const bool may_grow =
            std::chrono::steady_clock::now() - terminal.pending_since < escape_wait &&
            terminal.pending_count < sizeof terminal.pending;
        uint16_t code = 0;
        const size_t used =
            decode_terminal_key(terminal.pending, terminal.pending_count, may_grow, code);
        if (used == 0) return false; // the rest of a sequence may be on its way
        terminal.pending_count -= used;
        for (size_t i = 0; i < terminal.pending_count; ++i)
            terminal.pending[i] = terminal.pending[i + used];
        terminal.pending_since = std::chrono::steady_clock::now();
        if (code != 0) {
            *key = code;
            return true;
        }
    }
    return false;
}

bool input_waiting(void*) {
    if (terminal.pending_count > 0 &&
        std::chrono::steady_clock::now() - terminal.pending_since >= escape_wait)
        return true;
    return bytes_waiting();
}

// A sleep ends when the terminal has bytes, or once a sequence begun has waited long enough to
// be told from a lone Escape.
machine_time input_due(void*) {
    if (terminal.pending_count == 0) return real_clock_never;
    const auto waited = std::chrono::steady_clock::now() - terminal.pending_since;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(escape_wait - waited);
    const auto left_ns = static_cast<uint64_t>(std::max<int64_t>(left.count(), 0));
    return real_clock_now() + left_ns * units_per_second / 1'000'000'000u;
}

// The second stop signal's restore and the Ctrl+Z path, for the keys and the screen alike.
void install_restore_paths() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    exit_path_add_emergency(restore_terminal);
    install_signal_paths();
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

bool terminal_screen_lost() {
    if (!terminal.screen_lost) return false;
    terminal.screen_lost = 0;
    return true;
}
