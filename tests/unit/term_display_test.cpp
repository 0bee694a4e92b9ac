// The panel in a terminal, in-process: the braille encoding, the blocks drawn where a terminal
// has no braille (decoded back to pixels), the scales and the small terminal's line, and the
// status line.
#include "host/screens/term_display.h"
#include "machine/video.h"
#include "term_util.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- The encoding -------------------------------------------------------------------------

void set_pixel(std::vector<uint8_t>& memory, int x, int y) {
    memory[size_t(cga_offset(x, y))] |= uint8_t(0x80 >> (x & 7));
}

struct dot_case {
    const char* what;
    term_scale scale;
    std::vector<std::pair<int, int>> pixels;
    int row, column;
    uint8_t dots;
};

TEST(BrailleCells, EachPixelLightsItsDotAndNoOther) {
    const std::vector<dot_case> cases = {
        {"dot 1", full_scale, {{0, 0}}, 0, 0, 0x01},
        {"dot 2", full_scale, {{0, 1}}, 0, 0, 0x02},
        {"dot 3", full_scale, {{1, 2}}, 0, 0, 0x04},
        {"dot 4", full_scale, {{2, 0}}, 0, 0, 0x08},
        {"dot 5", full_scale, {{3, 1}}, 0, 0, 0x10},
        {"dot 6", full_scale, {{2, 2}}, 0, 0, 0x20},
        {"dot 7", full_scale, {{0, 3}}, 0, 0, 0x40},
        {"dot 8", full_scale, {{3, 3}}, 0, 0, 0x80},
        {"a pair is one dot", full_scale, {{4, 4}, {5, 4}}, 1, 1, 0x01},
        {"the pair's right pixel alone", full_scale, {{5, 4}}, 1, 1, 0x01},
        {"the last cell", full_scale, {{639, 199}}, 49, 159, 0x80},
        {"four pixels a dot", half_scale, {{3, 1}}, 0, 0, 0x01},
        {"the next four", half_scale, {{4, 0}}, 0, 0, 0x08},
        {"two rows a dot", half_scale, {{0, 2}, {0, 3}}, 0, 0, 0x02},
        {"a whole cell", half_scale, {{9, 9}}, 1, 1, 0x01},
        {"the last dot", half_scale, {{636, 199}}, 24, 79, 0x80},
        {"three rows a dot", third_scale, {{0, 5}}, 0, 0, 0x02},
        {"the bottom row", third_scale, {{0, 199}}, 16, 0, 0x04},
        {"the bottom dot row", third_scale, {{0, 11}, {7, 11}}, 0, 0, 0xC0},
    };
    for (const dot_case& c : cases) {
        std::vector<uint8_t> memory(cga_memory_size, 0);
        for (auto [x, y] : c.pixels) set_pixel(memory, x, y);
        const std::vector<uint8_t> cells = braille_cells(memory.data(), c.scale);
        ASSERT_EQ(cells.size(), size_t(c.scale.columns * c.scale.rows)) << c.what;
        for (int r = 0; r < c.scale.rows; ++r)
            for (int col = 0; col < c.scale.columns; ++col) {
                const uint8_t want = r == c.row && col == c.column ? c.dots : 0;
                EXPECT_EQ(cells[size_t(r * c.scale.columns + col)], want)
                    << c.what << " at cell " << r << "," << col;
            }
    }
}

TEST(BrailleCells, AFullScreenLightsEveryDot) {
    const std::vector<uint8_t> memory(cga_memory_size, 0xFF);
    for (const term_scale& scale : {full_scale, half_scale}) {
        for (uint8_t dots : braille_cells(memory.data(), scale)) ASSERT_EQ(dots, 0xFF);
    }
    // At three rows a dot the last cell row has three dot rows of screen.
    const std::vector<uint8_t> cells = braille_cells(memory.data(), third_scale);
    EXPECT_EQ(cells[0], 0xFF);
    EXPECT_EQ(cells[16 * 80], 0x3F);
}

TEST(TermScale, TheFinestThatFitsWithTheStatusLine) {
    struct size_case {
        int columns, rows;
        std::optional<term_scale> want; // nothing: too small for the panel
    };
    for (const size_case& c : std::vector<size_case>{{160, 51, full_scale},
                                                     {250, 80, full_scale},
                                                     {159, 51, half_scale},
                                                     {160, 50, half_scale},
                                                     {80, 26, half_scale},
                                                     {80, 25, third_scale},
                                                     {80, 24, third_scale},
                                                     {80, 18, third_scale},
                                                     {80, 17, std::nullopt},
                                                     {79, 51, std::nullopt},
                                                     {60, 20, std::nullopt},
                                                     {40, 10, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const std::optional<term_scale> got = choose_term_scale(c.columns, c.rows);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->dot_width_px, c.want->dot_width_px);
        EXPECT_EQ(got->dot_height_rows, c.want->dot_height_rows);
        EXPECT_EQ(got->columns, c.want->columns);
        EXPECT_EQ(got->rows, c.want->rows);
    }
    EXPECT_EQ(term_least_columns, 80);
    EXPECT_EQ(term_least_rows, 18);
}

TEST(TermScale, ATerminalTooSmallIsAskedForTheLeastSize) {
    EXPECT_EQ(utf8(term_too_small_line(60, 20)), "the panel needs at least 80x18 (this is 60x20)");
    // Cut to a terminal narrower than the line.
    EXPECT_EQ(utf8(term_too_small_line(20, 5)), "the panel needs at l");
}

// ---- Blocks, where the terminal has no braille ----------------------------------------------

TEST(BlockGlyphs, EachHalfOfACellIsItsTwoUpperOrLowerDotRows) {
    struct glyph_case {
        uint8_t dots;
        char32_t block;
    };
    const glyph_case cases[] = {
        {0x00, U' '},      {0x01, U'\u2580'}, {0x08, U'\u2580'}, {0x02, U'\u2580'},
        {0x10, U'\u2580'}, {0x1B, U'\u2580'}, {0x04, U'\u2584'}, {0x20, U'\u2584'},
        {0x40, U'\u2584'}, {0x80, U'\u2584'}, {0xE4, U'\u2584'}, {0x05, U'\u2588'},
        {0x90, U'\u2588'}, {0xFF, U'\u2588'},
    };
    for (const glyph_case& c : cases) {
        EXPECT_EQ(term_cell_glyph(c.dots, term_glyphs::blocks), c.block) << int(c.dots);
        EXPECT_EQ(term_cell_glyph(c.dots, term_glyphs::braille),
                  c.dots ? char32_t(0x2800 + c.dots) : U' ')
            << int(c.dots);
    }
}

TEST(BlockGlyphs, DecodeBackToTheScreenHalfCellByHalfCell) {
    // A screen of scattered pixels, lines and an empty band: every half cell is checked against
    // the pixels it stands for, found here from the screen directly.
    std::vector<uint8_t> memory(cga_memory_size, 0);
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        set_pixel(memory, int(seed >> 8) % cga_width, int(seed >> 20) % 150);
    }
    for (int x = 0; x < cga_width; ++x) set_pixel(memory, x, 170);
    for (int y = 0; y < cga_height; ++y) set_pixel(memory, 321, y);
    for (const term_scale& scale : {full_scale, half_scale, third_scale}) {
        SCOPED_TRACE(scale.dot_height_rows);
        const std::vector<uint8_t> cells = braille_cells(memory.data(), scale);
        const int cell_width = 2 * scale.dot_width_px, half_height = 2 * scale.dot_height_rows;
        int lit_halves = 0;
        for (int r = 0; r < scale.rows; ++r)
            for (int c = 0; c < scale.columns; ++c) {
                const char32_t glyph =
                    term_cell_glyph(cells[size_t(r * scale.columns + c)], term_glyphs::blocks);
                ASSERT_TRUE(glyph == U' ' || glyph == U'\u2580' || glyph == U'\u2584' ||
                            glyph == U'\u2588');
                const bool shown[2] = {glyph == U'\u2580' || glyph == U'\u2588',
                                       glyph == U'\u2584' || glyph == U'\u2588'};
                for (int half = 0; half < 2; ++half) {
                    bool lit = false;
                    const int top = (2 * r + half) * half_height;
                    for (int y = top; y < std::min(top + half_height, cga_height); ++y)
                        for (int x = c * cell_width; x < (c + 1) * cell_width; ++x)
                            lit = lit || cga_pixel(memory.data(), x, y);
                    ASSERT_EQ(shown[half], lit) << "cell " << r << "," << c << " half " << half;
                    lit_halves += lit;
                }
            }
        EXPECT_GT(lit_halves, scale.columns); // the line alone lights a row of halves
    }
}

TEST(TermStatus, SaysTheSongItsStateTheTimeAndTheKeys) {
    term_status playing;
    playing.song = "demo.mid";
    playing.playing = true;
    playing.playing_units = 65 * units_per_second + units_per_second / 2;
    std::vector<std::u32string> lines = term_status_lines(playing, 160, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(utf8(lines[0]), "demo.mid  playing 1:05   F10 play/stop  ←/→ select  Tab mute  "
                              "↑/↓ fader  F1 about  F9 quit  Space pause");

    // Narrow: the note on the panel's scale, the keys on a line of their own when there is one.
    term_status small{"a.mid", false, 0, true, false, {}, {}, {}, {}};
    lines = term_status_lines(small, 80, 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(utf8(lines[0]), "a.mid  stopped  dialog   a terminal of 160x51 shows the full panel");
    EXPECT_EQ(utf8(lines[1]).substr(0, 13), "F10 play/stop");
    lines = term_status_lines(small, 80, 1);
    ASSERT_EQ(lines.size(), 1u);
    for (const auto& line : term_status_lines(small, 30, 3)) EXPECT_LE(line.size(), 30u);

    // Blocks: a terminal without braille may have no arrows either.
    term_status plain{"demo.mid", false, 0, false, true, term_glyphs::blocks, {}, {}, {}};
    EXPECT_EQ(utf8(term_status_lines(plain, 160, 1)[0]),
              "demo.mid  stopped   F10 play/stop  Left/Right select  Tab mute  Up/Down fader  "
              "F1 about  F9 quit  Space pause");

    // A file name cannot send the terminal a control sequence.
    term_status odd{"x\x1b[2J\x9b\xff.mid", false, 0, false, true, {}, {}, {}, {}};
    EXPECT_EQ(utf8(term_status_lines(odd, 160, 1)[0]).substr(0, 16), "x?[2J??.mid  sto");

    // In a list of songs: the song's place first, a pause said, and the keys to move on.
    term_status listed{"b.mid", true, 83 * units_per_second, false, true, {}, {}, {}, {}};
    listed.place.number = 3;
    listed.place.count = 12;
    listed.place.paused = true;
    EXPECT_EQ(utf8(term_status_lines(listed, 160, 1)[0]),
              "3/12 b.mid  paused 1:23   F10 play/stop  ←/→ select  Tab mute  ↑/↓ fader  F1 "
              "about  F9 quit  Space pause  PgUp/PgDn song");
}

// What of the song plays goes with its state; the host's latest message comes after them, in the
// keys' place where there is no line for both, over the lines after where it is too wide, and
// where no line is left it takes the last one.
TEST(TermStatus, SaysWhatOfTheSongPlaysAndTheLatestMessage) {
    const std::string keys = "F10 play/stop  ←/→ select  Tab mute  ↑/↓ fader  F1 about  F9 "
                             "quit  Space pause";
    const std::string message = "COM1: no audio output (tried pulseaudio, alsa, sdl2); COM1 plays "
                                "to nothing";
    const std::string more = "(wav:FILE renders it)";
    struct status_case {
        const char* what;
        std::string hint, message;
        bool full_scale;
        int columns, rows;
        std::vector<std::string> lines;
    };
    const status_case cases[] = {
        {"a hint",
         "only track 1 of 3 plays",
         "",
         true,
         160,
         1,
         {"f.mid  playing 0:07  only track 1 of 3 plays   " + keys}},
        {"a message beside the song",
         "",
         message,
         true,
         160,
         1,
         {"f.mid  playing 0:07   " + message}},
        {"the keys on the line after",
         "",
         message,
         true,
         160,
         2,
         {"f.mid  playing 0:07   " + message, keys}},
        {"a message too long for the line",
         "only track 1 of 3 plays",
         message + message,
         true,
         160,
         1,
         {(message + message).substr(0, 160)}},
        {"a message on a narrow terminal",
         "",
         message,
         false,
         80,
         3,
         {"f.mid  playing 0:07", message, "a terminal of 160x51 shows the full panel"}},
        {"a long message over two lines",
         "",
         message + " " + more,
         false,
         80,
         4,
         {"f.mid  playing 0:07", message, more, "a terminal of 160x51 shows the full panel"}},
        {"no room for the message beside", "", message, false, 80, 1, {message.substr(0, 80)}},
        {"the message cleaned",
         "",
         "x\x1b[2Jy",
         true,
         160,
         1,
         {"f.mid  playing 0:07   x?[2Jy   " + keys}},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.what);
        term_status status;
        status.song = "f.mid";
        status.playing = true;
        status.playing_units = 7 * units_per_second;
        status.full_scale = c.full_scale;
        status.play_hint = c.hint;
        status.message = c.message;
        std::vector<std::string> lines;
        for (const std::u32string& line : term_status_lines(status, c.columns, c.rows)) {
            EXPECT_LE(line.size(), size_t(c.columns));
            lines.push_back(utf8(line));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The listener's settings follow what plays, those at their defaults left out.
TEST(TermStatus, TheListenersSettingsAreNamedWhereNotAtTheirDefaults) {
    struct case_ {
        listener_settings listener;
        std::string line;
    };
    listener_settings slow, all;
    slow.speed_per_mille = 900;
    all.speed_per_mille = 1125;
    all.transpose = -2;
    all.volume_percent = 80;
    all.reset = reset_choice::gs; // not shown: it is not heard while the song plays
    listener_settings up;
    up.transpose = 3;
    const case_ cases[] = {
        {{}, "f.mid  playing 0:07  only track 1 of 3 plays"},
        {slow, "f.mid  playing 0:07  only track 1 of 3 plays  speed 90%"},
        {up, "f.mid  playing 0:07  only track 1 of 3 plays  transpose +3"},
        {all, "f.mid  playing 0:07  only track 1 of 3 plays  speed 112.5%  transpose -2  "
              "volume 80%"},
    };
    for (const case_& c : cases) {
        term_status status;
        status.song = "f.mid";
        status.playing = true;
        status.playing_units = 7 * units_per_second;
        status.play_hint = "only track 1 of 3 plays";
        status.place.listener = c.listener;
        const auto lines = term_status_lines(status, 100, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(utf8(lines[0]), c.line);
    }
}

TEST(NowPlaying, ThePlayedTimeLeavesThePausesOut) {
    const machine_time s = units_per_second;
    now_playing place;
    EXPECT_EQ(place.played_units(90 * s, 10 * s), 80 * s);
    // Paused at 30 s for a port opened at 10 s: the time stands from there.
    place.paused = true;
    place.paused_since = 30 * s;
    place.port_since = 10 * s;
    EXPECT_EQ(place.played_units(90 * s, 10 * s), 20 * s);
    // Resumed at 40 s: ten seconds left out from then on.
    place.paused = false;
    place.paused_before_units = 10 * s;
    EXPECT_EQ(place.played_units(90 * s, 10 * s), 70 * s);
    // The port opened again (F10 twice): the pauses before do not count.
    EXPECT_EQ(place.played_units(90 * s, 60 * s), 30 * s);
}

} // namespace
