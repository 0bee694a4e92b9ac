// The panel in a terminal: the 640x200 screen drawn on standard output with braille characters,
// 2x4 dots a cell, or with half and full blocks, 1x2 a cell, where the terminal has no braille;
// and a status line under it. Only the cells that changed are written.
#pragma once
#include "host/screens/now_playing.h"
#include "host/songs/song_files.h"
#include "machine/machine.h"
#include "machine/video.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How many screen pixels one braille dot stands for, and the panel's size in cells: two dots
// across a cell and four down, a cell at the edge holding what is left.
struct term_scale {
    int dot_width_px = 2;
    int dot_height_rows = 1;
    int columns = (cga_width + 2 * dot_width_px - 1) / (2 * dot_width_px);
    int rows = (cga_height + 4 * dot_height_rows - 1) / (4 * dot_height_rows);
    bool full() const { return dot_width_px == 2 && dot_height_rows == 1; }
};

// The panel's size at the full scale, with its status line.
constexpr int term_full_columns = term_scale{}.columns;
constexpr int term_full_rows = term_scale{}.rows + 1;

// The smallest terminal that shows the panel: the coarsest scale with its status line.
constexpr int term_least_columns = term_scale{4, 3}.columns;
constexpr int term_least_rows = term_scale{4, 3}.rows + 1;

// The finest scale whose panel fits a terminal of this size with a status line under it: two
// pixels a dot across and one row down, else four across and two or three down. Nothing when
// the terminal is smaller than term_least_columns x term_least_rows.
std::optional<term_scale> choose_term_scale(int terminal_columns, int terminal_rows);

// What the terminal can draw with: braille (U+2800 + dots), or where it has no braille glyphs
// the half and full blocks of the PC's character set (U+2580 upper half, U+2584 lower half,
// U+2588 full), each block a cell's two halves, every dot of the half OR-ed.
enum class term_glyphs { braille, blocks };
// A cell's character for its braille dot pattern.
char32_t term_cell_glyph(uint8_t dots, term_glyphs glyphs);

// Each cell's braille dot pattern, row by row: bits 0-2 the left column's top three dots, bits
// 3-5 the right column's, bit 6 the left bottom dot and bit 7 the right bottom one, as in
// U+2800 + pattern. A dot is lit when any pixel it covers is.
std::vector<uint8_t> braille_cells(const uint8_t* video_memory, const term_scale& scale);

// What the status line tells.
struct term_status {
    std::string song; // the file name; any byte a terminal would act on is shown as '?'
    bool playing = false;
    machine_time playing_units = 0; // since the song started
    bool dialog = false;
    bool full_scale = true;
    term_glyphs glyphs = term_glyphs::braille; // blocks: the keys are named in ASCII
    now_playing place; // the song's number of how many (shown when more than one), paused
};
// The status line as lines of at most `columns` characters, no more than `rows` of them: the
// song, its state and time, a note when the panel is not at full scale, then the keys.
std::vector<std::u32string> term_status_lines(const term_status& status, int columns, int rows);
// What a terminal too small for the panel shows, centred: the size it needs and its own.
std::u32string term_too_small_line(int columns, int rows);

// Draws the panel on standard output with `glyphs` while the machine shows graphics mode, on
// the alternate screen; text mode puts the normal screen back. `files` gives the name of the
// song the program opened, `place` its place in the list and its pause (null for none); both
// must outlive the display. False with a reason when standard output is no terminal.
bool open_term_display(const song_files* files, const now_playing* place, term_glyphs glyphs,
                       display& screen, std::string& error);
