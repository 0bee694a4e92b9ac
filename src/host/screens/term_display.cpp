// The panel in a terminal. Each show keeps the screen; at most 30 times a second of the host's
// clock the cells that differ from what the terminal was last sent are written, with cursor
// moves between them. A frame that comes sooner waits for the next show or for the real-time
// clock's input check, which also acts on a resize (SIGWINCH) and on a continue after Ctrl+Z.
// A terminal too small for the panel shows one line saying the size it needs, until it grows.
#include "host/screens/term_display.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/process/whole_file.h"
#include "host/screens/commands.h"
#include "host/screens/terminal_keys.h"
#include "machine/video.h"
#include "shell/run_sequence.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int screen_fd = 1;
constexpr machine_time frame_interval_units = units_per_second / 30;
constexpr term_scale scales[] = {{2, 1}, {4, 2}, {4, 3}};
constexpr machine_time message_shown_units = 5 * units_per_second;
static_assert(8 % scales[0].dot_width_px == 0 && 8 % scales[1].dot_width_px == 0 &&
              8 % scales[2].dot_width_px == 0);

// One code point as UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int utf8_size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

bool printable(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF &&
           !(c >= 0xD800 && c < 0xE000);
}

// UTF-8 text as code points; a malformed sequence or a control character becomes '?', so a
// file name cannot move the cursor or change the terminal's modes.
std::u32string decode_utf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool ok = length > 0 && i + length <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= least[length] && printable(c);
        out += ok ? c : U'?';
        i += ok ? length : 1;
    }
    return out;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clock_text(machine_time units) {
    const uint64_t seconds = units / units_per_second;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// One row of cells, a byte at a time: the rows of each dot OR-ed together, then each dot's
// pixels, which lie within one byte, looked at through a mask.
void braille_row(const uint8_t* video_memory, const term_scale& scale, int row, uint8_t* cell) {
    static constexpr uint8_t dot_bit[4][2] = {
        {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    const int w = scale.dot_width_px;
    const auto group = static_cast<uint8_t>(0xFF << (8 - w));
    std::fill(cell, cell + scale.columns, uint8_t{0});
    for (int j = 0; j < 4; ++j) {
        const int top = (row * 4 + j) * scale.dot_height_rows;
        const int bottom = std::min(top + scale.dot_height_rows, cga_height);
        uint8_t lit[cga_bytes_per_row] = {};
        for (int y = top; y < bottom; ++y) {
            const uint8_t* line = video_memory + cga_offset(0, y);
            for (int b = 0; b < cga_bytes_per_row; ++b) lit[b] |= line[b];
        }
        for (int column = 0; column < scale.columns; ++column)
            for (int i = 0; i < 2; ++i) {
                const int left = (column * 2 + i) * w;
                if (left < cga_width && (lit[left >> 3] & (group >> (left & 7))))
                    cell[column] |= dot_bit[j][i];
            }
    }
}

volatile sig_atomic_t resized = 0;

void on_resize(int) {
    resized = 1;
}

struct term_display {
    const song_files* files = nullptr;
    const now_playing* place = nullptr;
    uint8_t memory[cga_memory_size]{};
    bool graphics = false;   // the panel is on the alternate screen
    bool gone = false;       // the terminal hung up: nothing more is drawn
    bool frame_due = false;  // `memory` holds a screen not yet drawn
    bool full_redraw = true; // the terminal's cells are unknown: clear and draw everything
    machine_time last_draw_units = 0;
    int columns = 80, rows = 24;
    std::optional<term_scale> scale = scales[2]; // nothing: the terminal is too small
    term_glyphs glyphs = term_glyphs::braille;
    std::vector<uint8_t> panel;           // the cells of the screen last taken
    uint8_t converted[cga_memory_size]{}; // ... and that screen
    std::vector<std::u32string> status;   // the status lines last drawn
    term_status status_drawn;             // ... and what they were made from
    std::vector<char32_t> shown, wanted;  // what the terminal holds, and what it should
    std::string out;
    uint64_t message_number = 0; // the host's latest message, and when the panel first had it
    machine_time message_since = 0;
    std::string message;
};
term_display the_display;

void measure(term_display& d) {
    winsize size{};
    if (ioctl(screen_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        d.columns = size.ws_col;
        d.rows = size.ws_row;
    }
    d.scale = choose_term_scale(d.columns, d.rows);
}

// The host's latest message, for some seconds from when the panel first has it.
std::string shown_message(term_display& d, machine_time now) {
    std::string line;
    const uint64_t number = host_message_latest(line);
    if (number != d.message_number) {
        d.message_number = number;
        d.message_since = now;
        d.message = line;
    }
    return number && now - d.message_since < message_shown_units ? d.message : std::string();
}

term_status current_status(term_display& d, machine_time now) {
    term_status s;
    s.song = d.files ? base_name(d.files->opened_name) : std::string();
    s.play_hint = d.files ? d.files->play_hint : std::string();
    s.message = shown_message(d, now);
    machine_time since_units = 0;
    s.playing = machine_port_open(&since_units);
    if (d.place) s.place = *d.place;
    if (s.playing) s.playing_units = s.place.played_units(machine_now(), since_units);
    s.dialog = dialog_is_open(); // the program's About and quit boxes
    s.full_scale = d.scale && d.scale->full();
    s.glyphs = d.glyphs;
    return s;
}

// Writes the whole string; false when the terminal would not take it (errno says why).
bool write_all(const std::string& text) {
    return write_whole(screen_fd, text.data(), text.size()) == text.size();
}

void append_move(std::string& out, int row, int column) {
    char text[32];
    if (column == 0)
        std::snprintf(text, sizeof text, "\x1b[%dH", row + 1);
    else
        std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
    out += text;
}

// Sends the cells of `wanted` that differ from `shown`. Along a row a short gap is crossed by
// writing its unchanged cells again when that is fewer bytes than a cursor move.
void send_changes(term_display& d) {
    int cursor_row = -1, cursor_column = -1;
    if (d.full_redraw) {
        d.out += "\x1b[H\x1b[2J";
        d.shown.assign(d.wanted.size(), U' ');
        cursor_row = cursor_column = 0;
        d.full_redraw = false;
    }
    for (int r = 0; r < d.rows; ++r) {
        const size_t row_start = size_t(r) * size_t(d.columns);
        for (int c = 0; c < d.columns; ++c) {
            const size_t i = row_start + size_t(c);
            if (d.wanted[i] == d.shown[i]) continue;
            if (r == cursor_row && c >= cursor_column) {
                const int gap = c - cursor_column;
                int rewrite = 0;
                for (int k = cursor_column; k < c && rewrite <= 8; ++k)
                    rewrite += utf8_size(d.wanted[row_start + size_t(k)]);
                const int move = gap == 1 ? 3 : gap < 10 ? 4 : gap < 100 ? 5 : 6;
                if (gap > 0 && rewrite <= move) {
                    for (int k = cursor_column; k < c; ++k)
                        append_utf8(d.out, d.wanted[row_start + size_t(k)]);
                } else if (gap == 1) {
                    d.out += "\x1b[C";
                } else if (gap > 1) {
                    d.out += "\x1b[" + std::to_string(gap) + "C";
                }
            } else {
                append_move(d.out, r, c);
            }
            append_utf8(d.out, d.wanted[i]);
            d.shown[i] = d.wanted[i];
            cursor_row = r;
            cursor_column = c + 1;
            // At the last column the cursor waits to wrap: where it is next is not known.
            if (cursor_column == d.columns) cursor_row = -1;
        }
    }
}

void draw(term_display& d, const std::vector<std::u32string>& status) {
    const size_t cells = size_t(d.columns) * size_t(d.rows);
    if (d.shown.size() != cells) d.full_redraw = true;
    d.wanted.assign(cells, U' ');
    if (d.scale) {
        const term_scale& scale = *d.scale;
        for (int r = 0; r < scale.rows; ++r)
            for (int c = 0; c < scale.columns; ++c)
                d.wanted[size_t(r * d.columns + c)] =
                    term_cell_glyph(d.panel[size_t(r * scale.columns + c)], d.glyphs);
        for (size_t n = 0; n < status.size() && scale.rows + int(n) < d.rows; ++n)
            for (size_t c = 0; c < status[n].size() && int(c) < d.columns; ++c)
                d.wanted[size_t(scale.rows + int(n)) * size_t(d.columns) + c] = status[n][c];
    } else {
        const std::u32string line = term_too_small_line(d.columns, d.rows);
        const size_t row = size_t(d.rows - 1) / 2;
        const size_t column = (size_t(d.columns) - line.size()) / 2;
        for (size_t c = 0; c < line.size(); ++c)
            d.wanted[row * size_t(d.columns) + column + c] = line[c];
    }
    d.out.clear();
    send_changes(d);
    if (!d.out.empty() && !write_all(d.out)) {
        d.full_redraw = true;
        // A terminal that has gone: the run ends as a hang-up ends it.
        if (errno == EIO) {
            d.gone = true;
            terminal_hung_up();
        }
    }
    d.status = status;
}

// The cells of the screen kept: only the rows of cells whose rows of pixels changed are made
// again (as the meters move, a few), all of them after a change of scale.
void take_cells(term_display& d) {
    const term_scale& scale = *d.scale;
    const size_t cells = size_t(scale.columns) * size_t(scale.rows);
    const bool all = d.panel.size() != cells || d.full_redraw;
    if (all) d.panel.assign(cells, 0);
    const int pixel_rows = 4 * scale.dot_height_rows;
    for (int row = 0; row < scale.rows; ++row) {
        bool changed = all;
        for (int y = row * pixel_rows; !changed && y < std::min((row + 1) * pixel_rows, cga_height);
             ++y)
            changed = std::memcmp(d.memory + cga_offset(0, y), d.converted + cga_offset(0, y),
                                  cga_bytes_per_row) != 0;
        if (changed)
            braille_row(d.memory, scale, row, d.panel.data() + size_t(row * scale.columns));
    }
    std::memcpy(d.converted, d.memory, sizeof d.converted);
}

// Draws what is due: a resize or a continue at once in full, else changes at the frame rate.
void service(term_display& d) {
    if (!d.graphics || d.gone) return;
    if (resized) {
        resized = 0;
        measure(d);
        d.full_redraw = true;
        d.frame_due = true;
    }
    if (terminal_screen_lost()) d.full_redraw = true;
    const machine_time now = real_clock_now();
    if (!d.full_redraw && now - d.last_draw_units < frame_interval_units) return;
    // The lines are made again only when what they say has changed: the time in whole seconds.
    const term_status current = current_status(d, now);
    const term_status& before = d.status_drawn;
    const bool same =
        current.song == before.song && current.playing == before.playing &&
        current.playing_units / units_per_second == before.playing_units / units_per_second &&
        current.dialog == before.dialog && current.full_scale == before.full_scale &&
        current.glyphs == before.glyphs && current.place.number == before.place.number &&
        current.place.count == before.place.count && current.place.paused == before.place.paused &&
        current.place.listener == before.place.listener && current.play_hint == before.play_hint &&
        current.message == before.message;
    if (!d.frame_due && !d.full_redraw && same) return;
    const std::vector<std::u32string> status =
        d.scale ? term_status_lines(current, d.columns, d.rows - d.scale->rows)
                : std::vector<std::u32string>{};
    d.status_drawn = current;
    if (!d.frame_due && !d.full_redraw && status == d.status) return;
    if (d.frame_due && d.scale) take_cells(d);
    d.frame_due = false;
    draw(d, status);
    d.last_draw_units = now;
}

void show(void* self, const uint8_t* video_memory, uint8_t video_mode) {
    auto& d = *static_cast<term_display*>(self);
    if (video_mode != graphics_video_mode) {
        // Text mode: the normal screen is back before the program prints anything there.
        if (d.graphics) terminal_screen_leave();
        d.graphics = false;
        return;
    }
    std::memcpy(d.memory, video_memory, sizeof d.memory);
    d.frame_due = true;
    if (!d.graphics) {
        std::fflush(stdout);
        std::fflush(stderr);
        terminal_screen_enter();
        d.graphics = true;
        d.full_redraw = true;
        measure(d);
    }
    service(d);
}

// The real-time clock's input check is the display's tick while the machine sleeps; it never
// reports input itself.
bool tick(void* self) {
    service(*static_cast<term_display*>(self));
    return false;
}

// When the tick next has something to draw: a frame held back by the frame rate. The playing
// time's next second needs no wake-up of its own, since the machine wakes at least every timer
// interrupt, and at least every 55 ms while the timer stands. A resize or a continue comes as a
// signal, which ends the sleep.
machine_time tick_due(void* self) {
    const term_display& d = *static_cast<term_display*>(self);
    if (!d.graphics || !(d.frame_due || d.full_redraw)) return real_clock_never;
    return d.last_draw_units + frame_interval_units;
}

} // namespace

std::optional<term_scale> choose_term_scale(int terminal_columns, int terminal_rows) {
    for (const term_scale& s : scales)
        if (s.columns <= terminal_columns && s.rows + 1 <= terminal_rows) return s;
    return std::nullopt;
}

char32_t term_cell_glyph(uint8_t dots, term_glyphs glyphs) {
    if (glyphs == term_glyphs::braille) return dots ? char32_t(0x2800 + dots) : U' ';
    // The top half is the two upper dot rows (dots 1, 2, 4, 5), the bottom half the lower two.
    const bool top = dots & 0x1B, bottom = dots & 0xE4;
    return top && bottom ? U'\u2588' : top ? U'\u2580' : bottom ? U'\u2584' : U' ';
}

std::vector<uint8_t> braille_cells(const uint8_t* video_memory, const term_scale& scale) {
    std::vector<uint8_t> cells(size_t(scale.columns) * size_t(scale.rows), 0);
    for (int row = 0; row < scale.rows; ++row)
        braille_row(video_memory, scale, row, cells.data() + size_t(row * scale.columns));
    return cells;
}

std::vector<std::u32string> term_status_lines(const term_status& status, int columns, int rows) {
    std::string info = status.song.empty() ? "(no song)" : status.song;
    if (status.place.numbered())
        info = std::to_string(status.place.number) + "/" + std::to_string(status.place.count) +
               " " + info;
    if (status.playing)
        info +=
            (status.place.paused ? "  paused " : "  playing ") + clock_text(status.playing_units);
    else
        info += "  stopped";
    if (status.dialog) info += "  dialog";
    if (!status.play_hint.empty()) info += "  " + status.play_hint;
    const std::string listener = listener_text(status.place.listener, "  ");
    if (!listener.empty()) info += "  " + listener;
    std::vector<std::u32string> parts = {decode_utf8(info)};
    const size_t width = size_t(std::max(columns, 0));
    // A message wider than the terminal goes on over the lines after, broken at blanks.
    const size_t message_part = status.message.empty() ? SIZE_MAX : parts.size();
    size_t message_end = message_part; // the part after it
    for (std::u32string rest = decode_utf8(status.message); !rest.empty() && width > 0;) {
        size_t cut = rest.size() <= width ? rest.size() : rest.rfind(U' ', width);
        if (cut == std::u32string::npos || cut == 0) cut = std::min(width, rest.size());
        parts.push_back(rest.substr(0, cut));
        rest.erase(0, cut < rest.size() && rest[cut] == U' ' ? cut + 1 : cut);
        message_end = parts.size();
    }
    if (!status.full_scale)
        parts.push_back(
            U"a terminal of " +
            decode_utf8(std::to_string(term_full_columns) + "x" + std::to_string(term_full_rows)) +
            U" shows the full panel");
    // A terminal without braille may have no arrows either.
    parts.push_back(
        command_status_keys(status.glyphs == term_glyphs::braille, status.place.numbered()));
    const std::u32string gap = U"   ";
    std::vector<std::u32string> lines;
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::u32string& part = parts[n];
        // What follows a message broken over lines starts a line of its own.
        const bool after_broken = n == message_end && message_end > message_part + 1;
        if (!lines.empty() && !after_broken &&
            lines.back().size() + gap.size() + part.size() <= width)
            lines.back() += gap + part;
        else if (int(lines.size()) < rows)
            lines.push_back(part.substr(0, width));
        else if (n == message_part && !lines.empty())
            lines.back() = part.substr(0, width);
    }
    return lines;
}

std::u32string term_too_small_line(int columns, int rows) {
    const std::string text = "the panel needs at least " + std::to_string(term_least_columns) +
                             "x" + std::to_string(term_least_rows) + " (this is " +
                             std::to_string(columns) + "x" + std::to_string(rows) + ")";
    return decode_utf8(text).substr(0, size_t(std::max(columns, 0)));
}

bool open_term_display(const song_files* files, const now_playing* place, term_glyphs glyphs,
                       display& screen, std::string& error) {
    if (!isatty(screen_fd)) {
        error = "standard output is not a terminal";
        return false;
    }
    static bool opened = false;
    term_display& d = the_display;
    d.files = files;
    d.place = place;
    d.glyphs = glyphs;
    if (!opened) {
        opened = true;
        struct sigaction resize {};
        resize.sa_handler = on_resize;
        resize.sa_flags = SA_RESTART; // a read at the name prompt goes on
        sigemptyset(&resize.sa_mask);
        sigaction(SIGWINCH, &resize, nullptr);
        real_clock_watch_input(tick, &d, -1, tick_due);
    }
    screen.self = &d;
    screen.show = show;
    return true;
}
