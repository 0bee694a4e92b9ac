// The panel images: every picture pixel for pixel as the panel shows it, stored in the
// bitmap layout, and what putting one on the screen does.
#include "bgi/graphics.h"
#include "console/panel.h"
#include "machine/machine.h"
#include "screen_util.h"
#include <gtest/gtest.h>

namespace {

using picture = std::vector<std::string>;

// Decodes a bitmap into rows of '#' and '.'; fails when a bit past the width is set.
picture decode(const uint8_t* bitmap) {
    // The header holds width and height less one, low byte first: 23, 0, 9, 0 is a picture of 24
    // by 10.
    const int width = (bitmap[0] | bitmap[1] << 8) + 1, height = (bitmap[2] | bitmap[3] << 8) + 1;
    // Rows start on a byte boundary, so a width of 12 takes two bytes and a width of 7 takes one.
    const int row_bytes = (width + 7) / 8;
    picture rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        // Runs over the whole stored row rather than the width, so that the padding bits are
        // looked at as well.
        for (int x = 0; x < row_bytes * 8; ++x) {
            // The pixels follow the four header bytes, with the leftmost in the top bit. In a row
            // 12 wide, pixel 10 is in the second byte, shifted down by 5.
            const bool bit = (bitmap[4 + y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
            if (x < width)
                row += bit ? '#' : '.';
            else
                EXPECT_FALSE(bit) << "padding bit " << x << " of row " << y;
        }
        rows.push_back(row);
    }
    return rows;
}

// Two rows stand on each source line, so the ten strings are read left to right, then down.
const picture knob = {
    "..####################..", ".#....................#.", "#......................#",
    "#......................#", "#....#.#.#.#.#.#.#.#...#", "#...#.#.#.#.#.#.#.#....#",
    "#......................#", "#......................#", ".#....................#.",
    "..####################..",
};
// Dark letters on a lit ground, the reverse of the mute label below.
const picture play_label = {
    ".######################.", "########################", "###...##.####..##.###.##",
    "###.##.#.###.##.##.#.###", "###...##.###....###.####", "###.####.###.##.###.####",
    "###.####...#.##.###.####", "########################", ".######################.",
};
const picture mute_label = {
    ".######################.", "#......................#", "#.#...#.#..#.###..###..#",
    "#.##.##.#..#..#...#....#", "#.#.#.#.#..#..#...##...#", "#.#...#.#..#..#...#....#",
    "#.#...#..##...#...###..#", "#......................#", ".######################.",
};
const picture pan_scale = {
    ".######################.", "#......................#", "#......................#",
    "#......................#", "#......................#", "#......................#",
    ".######################.",
};
// Indexed by the digit's value. The last two of the seven columns are dark in every digit.
const picture digits[10] = {
    {".###...", "#...#..", "#..##..", "#.#.#..", "##..#..", "#...#..", ".###..."},
    {"..#....", ".##....", "..#....", "..#....", "..#....", "..#....", ".###..."},
    {".###...", "#...#..", "....#..", "..##...", ".#.....", "#......", "#####.."},
    {".###...", "#...#..", "....#..", "..##...", "....#..", "#...#..", ".###..."},
    {"...#...", "..#....", ".#.....", "#..#...", "#####..", "...#...", "...#..."},
    {"#####..", "#......", "#......", "####...", "....#..", "....#..", "####..."},
    {".###...", "#...#..", "#......", "####...", "#...#..", "#...#..", ".###..."},
    {"#####..", "....#..", "....#..", "...#...", "..#....", ".#.....", ".#....."},
    {".###...", "#...#..", "#...#..", ".###...", "#...#..", "#...#..", ".###..."},
    {".###...", "#...#..", "#...#..", ".####..", "....#..", "#...#..", ".###..."},
};
// The same 7 by 7 cell as a digit.
const picture minus = {".......", ".......", ".......", ".###...", ".......", ".......", "......."};
// The three icons share one size, 12 by 9, so copying one over another at the same place replaces
// it completely.
const picture note = {
    "......#.....", "......###...", "......#..#..", "......#...#.", "......#...#.",
    "...####...#.", "..#####..#..", "..#####.....", "...###......",
};
const picture blank = picture(9, "............");
const picture stop = {
    "..######....", "......####..", ".......###..", "......####..", "..#######...",
    ".####.......", ".####.......", "..######....", "............",
};

TEST(PanelImages, EveryPictureIsPixelForPixel) {
    const struct {
        const char* name;
        const uint8_t* bitmap;
        const picture& expected;
    } images[] = {
        {"knob", knob_image.image, knob},
        {"play label", play_label_image.image, play_label},
        {"mute label", mute_label_image.image, mute_label},
        {"pan scale", pan_scale_image.image, pan_scale},
        {"minus", minus_image.image, minus},
        {"note", note_icon, note},
        {"blank", blank_icon, blank},
        {"stop", stop_icon, stop},
    };
    // Size is checked along with pixels, because a wrong header would give rows of another number
    // or length.
    for (auto& image : images) EXPECT_EQ(decode(image.bitmap), image.expected) << image.name;
    for (int d = 0; d < 10; ++d) EXPECT_EQ(decode(digit_images[d]->image), digits[d]) << d;
}

// The stored bytes of a few rows, as the layout lays them down.
TEST(PanelImages, StoredBytes) {
    // After the header come two rows of three bytes. The first, "..####################..", is
    // 00111111 11111111 11111100, or 3F FF FC.
    const uint8_t knob_start[] = {23, 0, 9, 0, 0x3F, 0xFF, 0xFC, 0x40, 0x00, 0x02};
    EXPECT_EQ(std::vector<uint8_t>(knob_image.image, knob_image.image + 10),
              std::vector<uint8_t>(knob_start, knob_start + 10));
    // The second row, "......####..", is 00000011 1100 and four padding bits, which gives 03 C0.
    const uint8_t stop_start[] = {11, 0, 8, 0, 0x3F, 0x00, 0x03, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(stop_icon, stop_icon + 8),
              std::vector<uint8_t>(stop_start, stop_start + 8));
    // The whole image: four header bytes and seven rows of one byte. The third row, "#..##..", is
    // 1001100 with one padding bit, or 98.
    const uint8_t zero[] = {6, 0, 6, 0, 0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70};
    EXPECT_EQ(std::vector<uint8_t>(digit_images[0]->image, digit_images[0]->image + 11),
              std::vector<uint8_t>(zero, zero + 11));
}

using OnScreen = graphics_screen;

// The lit background is what makes the black pixels visible to the test: a put that skipped them
// would leave the knob's inside lit, and one that wrote too far would darken pixels around it.
TEST_F(OnScreen, KnobCopySetsExactlyItsAreaBlackPixelsIncluded) {
    setfillstyle(bgi_solid_fill, 1);
    bar(90, 40, 130, 60);
    put_image(100, 45, knob_image, bgi_copy_put);
    EXPECT_EQ(screen_area(100, 45, 123, 54), knob);
    const int outside = lit_count(90, 40, 130, 60) - lit_count(100, 45, 123, 54);
    // Both corners of the bar belong to it, so it covers 41 by 21 pixels. Less the knob's 24 by
    // 10, 861 - 240 = 621 must still be lit.
    EXPECT_EQ(outside, 41 * 21 - 24 * 10);
}

// Column 2 of the picture falls on x 202 and its rows on y 100 to 106.
TEST_F(OnScreen, DigitOneLightsItsStrokeAndSerifs) {
    put_image(200, 100, *digit_images[1], bgi_copy_put);
    for (int y = 100; y <= 106; ++y) EXPECT_TRUE(lit(202, y));
    EXPECT_TRUE(lit(201, 101) && lit(201, 106) && lit(203, 106));
    // Counts a wider area than the digit covers, so a stray pixel beside it fails too: seven for
    // the stroke, one for the flag at the top and two for the foot.
    EXPECT_EQ(lit_count(190, 90, 220, 120), 7 + 3);
}

// The icon covers x 614 to 625 and y 188 to 196, inside the lit bar.
TEST_F(OnScreen, BlankIconLeavesABlackArea) {
    setfillstyle(bgi_solid_fill, 1);
    bar(600, 180, 639, 199);
    putimage(614, 188, blank_icon, bgi_copy_put);
    EXPECT_EQ(lit_count(614, 188, 625, 196), 0);
    // The rest of the bar must be untouched: 800 pixels less the icon's 108 leaves 692.
    EXPECT_EQ(lit_count(600, 180, 639, 199), 40 * 20 - 12 * 9);
}

} // namespace
