// The panel in a terminal, in-process: the braille encoding and the scales, and the status line.
#include "host/screens/term_display.h"
#include "machine/video.h"
#include "term_util.h"
#include <cstdint>
#include <gtest/gtest.h>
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
        term_scale want;
    };
    for (const size_case& c : std::vector<size_case>{{160, 51, full_scale},
                                                     {250, 80, full_scale},
                                                     {159, 51, half_scale},
                                                     {160, 50, half_scale},
                                                     {80, 26, half_scale},
                                                     {80, 25, third_scale},
                                                     {80, 24, third_scale},
                                                     {80, 18, third_scale},
                                                     {40, 10, third_scale}}) {
        const term_scale got = choose_term_scale(c.columns, c.rows);
        EXPECT_EQ(got.dot_width_px, c.want.dot_width_px) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.dot_height_rows, c.want.dot_height_rows) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.columns, c.want.columns);
        EXPECT_EQ(got.rows, c.want.rows);
    }
}

TEST(TermStatus, SaysTheSongItsStateTheTimeAndTheKeys) {
    term_status playing{"demo.mid", true, 65 * units_per_second + units_per_second / 2,
                        false,      true, {}};
    std::vector<std::u32string> lines = term_status_lines(playing, 160, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(utf8(lines[0]), "demo.mid  playing 1:05   F10 play/stop  ←/→ select  Tab mute  "
                              "↑/↓ fader  F1 about  F9 quit  Space pause");

    // Narrow: the note on the panel's scale, the keys on a line of their own when there is one.
    term_status small{"a.mid", false, 0, true, false, {}};
    lines = term_status_lines(small, 80, 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(utf8(lines[0]), "a.mid  stopped  dialog   a terminal of 160x51 shows the full panel");
    EXPECT_EQ(utf8(lines[1]).substr(0, 13), "F10 play/stop");
    lines = term_status_lines(small, 80, 1);
    ASSERT_EQ(lines.size(), 1u);
    for (const auto& line : term_status_lines(small, 30, 3)) EXPECT_LE(line.size(), 30u);

    // A file name cannot send the terminal a control sequence.
    term_status odd{"x\x1b[2J\x9b\xff.mid", false, 0, false, true, {}};
    EXPECT_EQ(utf8(term_status_lines(odd, 160, 1)[0]).substr(0, 16), "x?[2J??.mid  sto");

    // In a list of songs: the song's place first, a pause said, and the keys to move on.
    term_status listed{"b.mid", true, 83 * units_per_second, false, true, {}};
    listed.place.number = 3;
    listed.place.count = 12;
    listed.place.paused = true;
    EXPECT_EQ(utf8(term_status_lines(listed, 160, 1)[0]),
              "3/12 b.mid  paused 1:23   F10 play/stop  ←/→ select  Tab mute  ↑/↓ fader  F1 "
              "about  F9 quit  Space pause  PgUp/PgDn song");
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
