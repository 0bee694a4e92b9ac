// The mixer panel as drawn on the screen: the geometry of every strip element, the labels,
// the run indicator, the selection, and whole screens against golden files.
#include "bgi/font8x8.h"
#include "bgi/graphics.h"
#include "console/panel.h"
#include "machine/machine.h"
#include "screen_util.h"
#include "sequencer/playback.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Panel = panel_screen;

// The test draws nothing itself, so the golden file pins what the fixture leaves on the screen.
// compare_with_golden answers with a string, and an empty one means the pictures agree.
TEST_F(Panel, FreshPanelMatchesGolden) {
    EXPECT_EQ(compare_with_golden("panel_fresh.pbm"), "");
}

TEST_F(Panel, PanelFollowingSongMatchesGolden) {
    // The rows take the ends of the ranges as well as middle values: pan 0 and 127, program 0 and
    // 127, volume 1 and 127.
    const struct {
        int strip, level, volume, pan, program;
        bool muted;
    } settings[] = {
        {0, 10, 100, 0, 0, false}, {1, 8, 127, 127, 24, false}, {2, 1, 64, 40, 127, false},
        {3, 12, 90, 63, 56, true}, {9, 5, 30, 90, 9, false},    {15, 3, 1, 116, 99, false},
    };
    for (auto& s : settings) {
        channel_strip& strip = channel_strips[s.strip];
        strip.level_target = static_cast<int16_t>(s.level);
        strip.volume_target = static_cast<int16_t>(s.volume);
        strip.pan_target = static_cast<int16_t>(s.pan);
        strip.program_target = static_cast<int16_t>(s.program);
        // The enable label has a draw call of its own here, while the four targets are only stored
        // and wait for refresh_strips below.
        if (s.muted) {
            strip.enabled = 0;
            draw_enable_label(strip);
        }
    }
    ui_ticks = 1;
    refresh_strips();
    // Strip index 9 carries the number 10. The second argument 1 draws it selected, that is
    // inverted.
    draw_channel_number(channel_strips[9], 1);
    draw_run_indicator(1);
    EXPECT_EQ(compare_with_golden("panel_playing.pbm"), "");
}

// Segment k of a meter: a full 15x5 white block when lit, a white outline round black when not.
enum class segment { lit, unlit, other };
// Segment 0 is at the top. The pitch is 6 rows, 5 of segment and 1 of background, so segment 0
// covers rows 4 to 8 and segment 9 rows 58 to 62.
segment meter_segment(const channel_strip& strip, int k) {
    const int left = strip.x + 12, top = 4 + 6 * k;
    const int all = lit_count(left, top, left + 14, top + 4);
    const int inside = lit_count(left + 1, top + 1, left + 13, top + 3);
    // 15 x 5 = 75 pixels is the whole block. The outline alone has 75 - 13 x 3 = 36, so 36 lit
    // pixels with none inside can only be the complete outline. A partly drawn segment matches
    // neither and comes out as other.
    if (all == 75) return segment::lit;
    if (all == 36 && inside == 0) return segment::unlit;
    return segment::other;
}

TEST_F(Panel, MeterLevelsLightTheirSegmentsFromTheBottom) {
    // Levels beyond the ten segments are clamped: 12 is drawn and stored as 10, -3 as 0.
    const struct {
        int level, stored;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {10, 10}, {12, 10}, {-3, 0}};
    for (auto c : cases) {
        // Each case uses the same strip and nothing is cleared between them, so the step from 12
        // to -3 also shows that draw_meter turns lit segments off again.
        channel_strip& s = channel_strips[6];
        s.level_shown = static_cast<int16_t>(c.level);
        draw_meter(s);
        // draw_meter writes the clamped level back into the strip, so the field is compared with
        // stored rather than level.
        EXPECT_EQ(s.level_shown, c.stored);
        // Level 5 lights segments 5 to 9, the lower half, since k has to reach 10 - 5.
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(meter_segment(s, k), k >= 10 - c.stored ? segment::lit : segment::unlit)
                << "level " << c.level << " segment " << k;
        // The rows between segments stay background.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(lit_count(s.x + 12, 9 + 6 * k, s.x + 26, 9 + 6 * k), 0);
    }
}

TEST_F(Panel, DecaySegmentIsTheTopLitOneOfTheLevelBefore) {
    const struct { int before, cleared; } cases[] = {{10, 0}, {1, 9}, {6, 4}};
    for (auto c : cases) {
        channel_strip& s = channel_strips[3];
        s.level_shown = static_cast<int16_t>(c.before);
        draw_meter(s);
        // The level has to be lowered before the call, because clear_meter_segment gets nothing
        // but the strip. With before at 6, level_shown is 5 and segment 4 goes out.
        s.level_shown = static_cast<int16_t>(c.before - 1);
        clear_meter_segment(s);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(meter_segment(s, k), k >= 10 - (c.before - 1) ? segment::lit : segment::unlit)
                << c.before << " " << k;
        EXPECT_EQ(meter_segment(s, c.cleared), segment::unlit);
    }
}

TEST_F(Panel, PanMarkColumns) {
    // The 128 pan values share columns 9 to 29. Pan 115 is still at 28, 116 already reaches the
    // last column, and 127 goes no further.
    const struct {
        int pan, column;
    } cases[] = {{0, 9}, {63, 19}, {127, 29}, {116, 29}, {115, 28}, {6, 10}};
    for (auto c : cases) {
        // The strip is reused without clearing, so a mark left over from the case before would
        // break the row comparison.
        channel_strip& s = channel_strips[11];
        s.pan_shown = static_cast<int16_t>(c.pan);
        draw_pan(s);
        std::string expected = ".######################.";
        for (int row = 1; row <= 5; ++row) {
            std::string inside = "#......................#";
            // The row string starts at screen column x + 8, hence the - 8. The mark is two pixels
            // wide: column 9 fills indexes 1 and 2, next to the left border, and column 29 fills
            // 21 and 22, next to the right one.
            inside[c.column - 8] = inside[c.column - 7] = '#';
            EXPECT_EQ(screen_row(s.x + 8, s.x + 31, 78 + row), inside) << c.pan;
        }
        EXPECT_EQ(screen_row(s.x + 8, s.x + 31, 78), expected);
        EXPECT_EQ(screen_row(s.x + 8, s.x + 31, 84), expected);
    }
}

TEST_F(Panel, KnobRowsFollowTheVolume) {
    // The knob travels 48 rows over 127 volume steps, about 2.6 steps a row. Volume 1 therefore
    // still shows the lowest position, 160, and 3 is one row up.
    const struct {
        int volume, top;
    } cases[] = {{0, 160}, {64, 136}, {127, 112}, {1, 160}, {3, 159}};
    for (auto c : cases) {
        channel_strip& s = channel_strips[8];
        s.volume_shown = static_cast<int16_t>(c.volume);
        draw_fader(s);
        // The knob is ten rows high, and its first and last rows are two pixels shorter at each
        // side than the range read here.
        EXPECT_EQ(screen_row(s.x + 8, s.x + 31, c.top), "..####################..") << c.volume;
        EXPECT_EQ(screen_row(s.x + 8, s.x + 31, c.top + 9), "..####################..");
        // Above and below the knob only the two track columns are lit, from row 112 to 170.
        for (int y = 110; y <= 172; ++y) {
            // The knob covers the track, so its own rows are left out of the track comparison.
            if (y >= c.top && y <= c.top + 9) continue;
            const bool track = y >= 112 && y <= 170;
            // This range starts one column further left than the knob check, at x + 7, so the 25
            // characters put the track at x + 19 and x + 20. Rows 110, 111, 171 and 172 lie
            // outside the track and must be dark.
            EXPECT_EQ(screen_row(s.x + 7, s.x + 31, y),
                      track ? "............##..........." : ".........................")
                << "volume " << c.volume << " row " << y;
        }
    }
}

TEST_F(Panel, FaderKeyRedrawMovesTheKnobCleanly) {
    channel_strip& s = channel_strips[2];
    // The loop ends at volume 126. Some steps move the knob by a row and others leave it in place,
    // and both must redraw without a trace.
    for (int volume = 0; volume <= 127; volume += 2) {
        s.volume_shown = static_cast<int16_t>(volume);
        redraw_fader_knob(s);
    }
    // The picture has to be taken before draw_fader paints the same volume afresh. A trail left by
    // any of the moves would then show up as a difference.
    const std::vector<std::string> after_keys = screen_area(s.x + 7, 110, s.x + 31, 172);
    draw_fader(s);
    EXPECT_EQ(screen_area(s.x + 7, 110, s.x + 31, 172), after_keys);
}

TEST_F(Panel, ProgramBoxTextAndRing) {
    // Programs are stored from 0 and shown from 1, and -1 stands for no program.
    const struct {
        int program;
        const char* text;
    } cases[] = {{-1, "--"}, {0, "1"}, {127, "128"}, {9, "10"}};
    for (auto c : cases) {
        // A fresh panel for each case keeps a shorter text from being judged against the remains
        // of a longer one.
        draw_panel();
        channel_strip& s = channel_strips[5];
        s.program_shown = static_cast<int16_t>(c.program);
        draw_program(s);
        const int n = static_cast<int>(std::strlen(c.text));
        // The text is centred on x + 19 with 8 pixels a character. "128" starts at x + 7 and ends
        // at x + 30, just within the box, while "1" takes x + 15 to x + 22.
        const int left = s.x + 19 - 4 * n;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8 * n; ++column)
                EXPECT_EQ(lit(left + column, 90 + row),
                          (font8x8_glyph(c.text[column / 8])[row] >> (7 - column % 8)) & 1)
                    << c.text;
        // The box outline, and nothing else lit inside it but the text.
        EXPECT_EQ(lit_count(s.x + 6, 88, s.x + 32, 98) - lit_count(s.x + 7, 89, s.x + 31, 97),
                  2 * 27 + 2 * 9);
        // Equal counts for the box's inside and the text's rectangle mean that no pixel is lit
        // between the text and the outline.
        EXPECT_EQ(lit_count(s.x + 7, 89, s.x + 31, 97), lit_count(left, 90, left + 8 * n - 1, 97));
        // Without a program the ring is empty; with one it has four more pixels around its centre.
        const std::vector<std::string> ring = {".###.", "#...#", "#...#", "#...#", ".###."};
        const std::vector<std::string> dotted = {".###.", "#.#.#", "##.##", "#.#.#", ".###."};
        EXPECT_EQ(screen_area(s.x + 26, 103, s.x + 30, 107), c.program == -1 ? ring : dotted);
    }
}

TEST_F(Panel, ChannelNumbersAndTheSelection) {
    // A two-digit number starts 4 columns further left than a single digit, and its digits are 6
    // columns apart.
    const struct {
        int strip, first_digit_column;
        const char* digits;
    } cases[] = {{0, 18, "1"}, {8, 18, "9"}, {9, 14, "10"}, {15, 14, "16"}};
    for (auto c : cases) {
        channel_strip& s = channel_strips[c.strip];
        for (int i = 0; c.digits[i]; ++i) {
            // The rows start at byte 4, behind the width and height words of a BGI image. Each row
            // is one byte with the leftmost pixel in the top bit.
            const uint8_t* image = digit_images[c.digits[i] - '0']->image;
            for (int row = 0; row < 7; ++row)
                // The next digit covers the last blank column of this one.
                for (int column = 0; column < (c.digits[i + 1] ? 6 : 7); ++column)
                    EXPECT_EQ(lit(s.x + c.first_digit_column + 6 * i + column, 175 + row),
                              (image[4 + row] >> (7 - column)) & 1)
                        << c.strip;
        }
        // Counted while the number is still drawn normally, for the check of the inverted total
        // further down.
        const int digit_pixels = lit_count(s.x + 8, 174, s.x + 30, 182);
        const std::vector<std::string> before = screen_area(s.x - 2, 170, s.x + 40, 186);
        draw_channel_number(s, 1);
        // Exactly the box (x+8, 174)-(x+30, 182) is inverted.
        const std::vector<std::string> after = screen_area(s.x - 2, 170, s.x + 40, 186);
        for (int y = 170; y <= 186; ++y)
            for (int x = s.x - 2; x <= s.x + 40; ++x) {
                const bool in_box = x >= s.x + 8 && x <= s.x + 30 && y >= 174 && y <= 182;
                // The snapshots start at (x - 2, 170), so the screen position is shifted to index
                // them.
                const int dx = x - (s.x - 2), dy = y - 170;
                EXPECT_EQ(after[dy][dx] != before[dy][dx], in_box) << x << "," << y;
            }
        // The box is 23 x 9 = 207 pixels, and inverting it leaves lit just those that the digits
        // did not use.
        EXPECT_EQ(lit_count(s.x + 8, 174, s.x + 30, 182), 23 * 9 - digit_pixels);
        // Deselecting has to bring back the very picture from before, margin included.
        draw_channel_number(s, 0);
        EXPECT_EQ(screen_area(s.x - 2, 170, s.x + 40, 186), before);
    }
}

TEST_F(Panel, LabelsAreWhiteTextOnAClearedBand) {
    setfillstyle(bgi_solid_fill, 1);
    // The white ground makes the clearing visible: on a black screen a cleared pixel looks like an
    // untouched one.
    bar(0, 186, 639, 199);
    draw_label(60, 194, "About");
    draw_label(552, 194, "Quit");
    const struct {
        int x;
        const char* text;
    } labels[] = {{60, "About"}, {552, "Quit"}};
    for (auto l : labels) {
        const int n = static_cast<int>(std::strlen(l.text));
        for (int y = 188; y <= 199; ++y)
            for (int column = 0; column < 8 * n; ++column) {
                const int row = y - 190;
                // The band reaches two rows above and two below the 8 glyph rows. The range test
                // has to come first, as it keeps rows -2, -1, 8 and 9 from indexing the glyph.
                const bool dot = row >= 0 && row < 8 &&
                                 ((font8x8_glyph(l.text[column / 8])[row] >> (7 - column % 8)) & 1);
                EXPECT_EQ(lit(l.x - 4 * n + column, y), dot) << l.text << " " << column << "," << y;
            }
        // The band ends at the text's width; beyond it the white stays.
        EXPECT_EQ(lit_count(l.x - 4 * n - 1, 188, l.x - 4 * n - 1, 199), 12);
        // 12 is the full height of the band, rows 188 to 199, so the column right after the text
        // is untouched.
        EXPECT_EQ(lit_count(l.x + 4 * n, 188, l.x + 4 * n, 199), 12);
        EXPECT_EQ(lit_count(l.x - 4 * n, 187, l.x + 4 * n - 1, 187), 8 * n);
    }
    // Colour 1 stays current: a line drawn now is white.
    line(300, 199, 300, 199);
    // The bar had already made this pixel white, so the check fails if the line was drawn in
    // black.
    EXPECT_TRUE(lit(300, 199));
}

TEST_F(Panel, RunIndicatorImages) {
    // Any positive state tried here shows the note, not just 1.
    const struct {
        int16_t state;
        const uint8_t* icon;
    } cases[] = {{1, note_icon}, {0, blank_icon}, {-1, stop_icon}, {64, note_icon}, {2, note_icon}};
    for (auto c : cases) {
        draw_run_indicator(c.state);
        // Icon rows take two bytes for 12 columns, after four bytes of size. Row 3, column 9 is
        // bit 6 of byte 4 + 6 + 1 = 11.
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 12; ++column)
                EXPECT_EQ(lit(614 + column, 188 + row),
                          (c.icon[4 + row * 2 + column / 8] >> (7 - column % 8)) & 1)
                    << c.state;
    }
}

TEST_F(Panel, FramesHaveRoundedCornersAndTileTheWidth) {
    for (const channel_strip& s : channel_strips) {
        EXPECT_EQ(screen_area(s.x, 0, s.x + 3, 3),
                  (std::vector<std::string>{"..##", ".#..", "#...", "#..."}));
        EXPECT_EQ(screen_area(s.x + 35, 183, s.x + 38, 186),
                  (std::vector<std::string>{"...#", "...#", "..#.", "##.."}));
        EXPECT_TRUE(lit(s.x, 100) && lit(s.x + 38, 100) && lit(s.x + 19, 186));
        // The dark column to the left separates a strip from its neighbour. The strip at x = 0 has
        // no such column on the screen.
        if (s.x > 0) {
            EXPECT_EQ(lit_count(s.x - 1, 0, s.x - 1, 199), 0);
        }
    }
    EXPECT_EQ(lit_count(639, 0, 639, 186), 0);
}

} // namespace
