// Our graphics library on the CGA screen: the mode switch, the memory layout, fills, lines,
// arcs and circles, the font and its justification, and the bitmap copies.
#include "bgi/font8x8.h"
#include "bgi/graphics.h"
#include "machine/bios.h"
#include "machine/machine.h"
#include "screen_util.h"
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

using point_set = std::set<std::pair<int, int>>;

// Both corners are included. Sets let two drawings be compared whatever order their pixels were
// drawn in.
point_set lit_points(int x0, int y0, int x1, int y1) {
    point_set points;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (lit(x, y)) points.insert({x, y});
    return points;
}

using Graphics = graphics_screen;

TEST(GraphicsMode, InitgraphEntersModeSixClearedAndClosegraphReturnsToText) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    machine_start(wiring);
    bios_set_video_mode(3);
    // Lights every other pixel, so the zero count after initgraph shows that the memory was really
    // cleared and was not blank already.
    std::memset(cga_memory(), 0x55, cga_memory_size);
    EXPECT_EQ(registerbgidriver(cga_driver), bgi_cga);
    int driver = bgi_cga, mode = bgi_cga_hi;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(bios_video_mode(), 6);
    EXPECT_EQ(lit_count(0, 0, 639, 199), 0);
    // The mode was 3 before initgraph, and closegraph has to bring it back.
    closegraph();
    EXPECT_EQ(bios_video_mode(), 3);
    machine_shutdown();
}

TEST(GraphicsMode, OtherDriversAndModesAreRefusedAndLeaveTextMode) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    machine_start(wiring);
    bios_set_video_mode(3);
    // One unknown driver, then two modes that the right driver does not accept.
    const struct { int driver, mode; } refused[] = {{9, 2}, {bgi_cga, 0}, {bgi_cga, 5}};
    for (auto c : refused) {
        // initgraph takes pointers and reports a refusal by making the driver number negative, so
        // it works on copies and `c` keeps the values for the message.
        int driver = c.driver, mode = c.mode;
        initgraph(&driver, &mode, "");
        EXPECT_LT(driver, 0) << c.driver << "," << c.mode;
        EXPECT_EQ(bios_video_mode(), 3);
    }
    EXPECT_LT(registerbgidriver("not a driver"), 0);
    machine_shutdown();
}

// Each pixel lands where the PC's CGA puts it: even rows from offset 0, odd rows from 0x2000,
// 80 bytes a row, bit 7 the leftmost pixel.
TEST_F(Graphics, PixelsLandInTheInterleavedBanks) {
    const struct {
        // For (5, 3): row 3 is the second odd row, so its bytes start at 0x2000 + 80; 5 / 8 is
        // byte 0, and 0x80 >> 5 is the bit 0x04.
        int x, y, offset;
        uint8_t bit;
    } cases[] = {
        {0, 0, 0x0000, 0x80},      {7, 0, 0x0000, 0x01},
        {8, 0, 0x0001, 0x80},      {0, 1, 0x2000, 0x80},
        {639, 0, 79, 0x01},        {0, 2, 80, 0x80},
        {5, 3, 0x2000 + 80, 0x04}, {639, 199, 0x2000 + 99 * 80 + 79, 0x01},
    };
    for (auto c : cases) {
        std::memset(cga_memory(), 0, cga_memory_size);
        // A line from a point to itself draws that one pixel.
        line(c.x, c.y, c.x, c.y);
        // The whole of video memory is checked, so a stray write fails even where it shows no
        // pixel.
        for (int i = 0; i < cga_memory_size; ++i)
            EXPECT_EQ(cga_memory()[i], i == c.offset ? c.bit : 0)
                << "(" << c.x << ", " << c.y << ") byte " << i;
    }
}

TEST_F(Graphics, BarPaintsItsRectangleInTheFillColourClippedToTheScreen) {
    setfillstyle(bgi_solid_fill, 1);
    bar(10, 20, 14, 22);
    // Both corners belong to the bar: 5 columns by 3 rows.
    EXPECT_EQ(lit_points(0, 0, 639, 199).size(), 15u);
    EXPECT_EQ(lit_count(10, 20, 14, 22), 15);
    setfillstyle(bgi_empty_fill, 1); // the empty pattern paints the background
    bar(12, 21, 12, 21);
    EXPECT_FALSE(lit(12, 21));
    // The empty fill cleared one of the 15 pixels although its colour argument was 1.
    EXPECT_EQ(lit_count(0, 0, 639, 199), 14);
    std::memset(cga_memory(), 0, cga_memory_size);
    setfillstyle(bgi_solid_fill, 1);
    bar(636, 197, 700, 300); // corners given in any order, off-screen parts dropped
    bar(-3, 3, 1, -2);
    // The first bar keeps columns 636 to 639 and rows 197 to 199. The second, once its corners are
    // sorted, spans -3 to 1 by -2 to 3 and keeps columns 0 to 1 and rows 0 to 3.
    EXPECT_EQ(lit_count(0, 0, 639, 199), 4 * 3 + 2 * 4);
    EXPECT_EQ(lit_count(636, 197, 639, 199), 12);
    EXPECT_EQ(lit_count(0, 0, 1, 3), 8);
}

// Every line is one pixel a step along its long axis, from end to end, each pixel within
// half a pixel of the ideal line.
TEST_F(Graphics, LinesAreOnePixelWideFromEndToEnd) {
    const struct {
        int x1, y1, x2, y2;
    } lines[] = {{0, 0, 10, 0},  {5, 5, 5, 40},       {0, 0, 30, 7},   {30, 7, 0, 0},
                 {3, 50, 9, 10}, {100, 100, 60, 120}, {20, 20, 40, 40}};
    for (auto l : lines) {
        std::memset(cga_memory(), 0, cga_memory_size);
        line(l.x1, l.y1, l.x2, l.y2);
        const point_set points = lit_points(0, 0, 200, 199);
        const int dx = std::abs(l.x2 - l.x1), dy = std::abs(l.y2 - l.y1);
        // One pixel for each step along the longer axis, plus the starting one: (3, 50) to (9, 10)
        // has 41. A gap or a doubled pixel changes the count.
        EXPECT_EQ(points.size(), static_cast<size_t>(std::max(dx, dy) + 1));
        EXPECT_TRUE(points.count({l.x1, l.y1}) && points.count({l.x2, l.y2}));
        for (auto [x, y] : points) {
            // The cross product of the line's direction with the offset from its start, divided by
            // the line's length, is the pixel's perpendicular distance from the ideal line.
            const double distance =
                std::abs(double(l.y2 - l.y1) * (x - l.x1) - double(l.x2 - l.x1) * (y - l.y1)) /
                std::hypot(l.x2 - l.x1, l.y2 - l.y1);
            EXPECT_LE(distance, 0.71) << x << "," << y;
        }
    }
    std::memset(cga_memory(), 0, cga_memory_size);
    line(630, 198, 650, 198); // clipped, and nothing wraps onto the next row
    EXPECT_EQ(lit_count(0, 0, 639, 199), 10);
}

TEST_F(Graphics, RectangleIsItsOutline) {
    rectangle(10, 10, 20, 15);
    // The top and bottom sides have 11 pixels each; the left and right sides add the 4 rows
    // between them, so that corners are not counted twice.
    EXPECT_EQ(lit_count(0, 0, 639, 199), 2 * 11 + 2 * 4);
    EXPECT_EQ(lit_count(11, 11, 19, 14), 0);
    EXPECT_EQ(lit_count(10, 10, 20, 10) + lit_count(10, 15, 20, 15), 22);
    // Drawing the same outline in colour 0 must clear exactly the pixels it lit.
    setcolor(0);
    rectangle(10, 10, 20, 15);
    EXPECT_EQ(lit_count(0, 0, 639, 199), 0);
}

TEST_F(Graphics, SmallCirclesAreTheMidpointRings) {
    // Equal factors leave the vertical radius unscaled, so the rings come out round in pixels.
    setaspectratio(10000, 10000);
    circle(50, 50, 1);
    // The area is a pixel wider than the ring on each side, so a pixel drawn outside it would
    // show.
    EXPECT_EQ(screen_area(48, 48, 52, 52),
              (std::vector<std::string>{".....", "..#..", ".#.#.", "..#..", "....."}));
    std::memset(cga_memory(), 0, cga_memory_size);
    circle(50, 50, 2);
    EXPECT_EQ(screen_area(47, 47, 53, 53),
              (std::vector<std::string>{".......", "..###..", ".#...#.", ".#...#.", ".#...#.",
                                        "..###..", "......."}));
    std::memset(cga_memory(), 0, cga_memory_size);
    circle(50, 50, 3);
    EXPECT_EQ(
        screen_area(46, 46, 54, 54),
        (std::vector<std::string>{".........", "...###...", "..#...#..", ".#.....#.", ".#.....#.",
                                  ".#.....#.", "..#...#..", "...###...", "........."}));
}

TEST_F(Graphics, LargeCircleStaysOnItsRadius) {
    setaspectratio(10000, 10000);
    circle(100, 100, 40);
    const point_set points = lit_points(0, 0, 300, 199);
    // Keeps the loop below from passing on a nearly empty set. A ring of radius 40 has about 8 ×
    // 40 / √2, or 226, pixels.
    ASSERT_GT(points.size(), 200u);
    for (auto [x, y] : points) {
        EXPECT_LE(std::abs(std::hypot(x - 100, y - 100) - 40), 0.5) << x << "," << y;
        // Mirroring about the centre at 100 turns x into 200 - x, and y likewise, so the ring must
        // be symmetric both ways.
        EXPECT_TRUE(points.count({200 - x, y}) && points.count({x, 200 - y}));
    }
    EXPECT_TRUE(points.count({140, 100}) && points.count({60, 100}));
    EXPECT_TRUE(points.count({100, 60}) && points.count({100, 140}));
}

TEST_F(Graphics, AspectRatioScalesTheRadiusDown) {
    // The vertical radius is scaled by the first factor over the second: 20 × 10000 / 20000 is 10,
    // giving rows 90 to 110, while the columns keep the full 20, from 80 to 120.
    setaspectratio(10000, 20000);
    circle(100, 100, 20);
    const point_set points = lit_points(0, 0, 300, 199);
    // Each extreme starts at the opposite end of the screen, so the first point found replaces it.
    int top = 199, bottom = 0, left = 639, right = 0;
    for (auto [x, y] : points) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
    }
    EXPECT_EQ(top, 90);
    EXPECT_EQ(bottom, 110);
    EXPECT_EQ(left, 80);
    EXPECT_EQ(right, 120);
}

// The quarter arcs of a rounded corner: each lies in its own quadrant, both ends included,
// and the four make up the circle.
TEST_F(Graphics, QuarterArcsMakeUpTheCircle) {
    setaspectratio(10000, 10000);
    // Angles run counterclockwise from the right, so 90 to 180 is the upper left quarter, from
    // (50, 47) round to (47, 50).
    arc(50, 50, 90, 180, 3);
    EXPECT_EQ(screen_area(46, 46, 50, 50),
              (std::vector<std::string>{".....", "...##", "..#..", ".#...", ".#..."}));
    // The picture stops at the centre's row and column; the total shows that the arc lights
    // nothing beyond them.
    EXPECT_EQ(lit_count(0, 0, 639, 199), 5);
    std::memset(cga_memory(), 0, cga_memory_size);
    const struct { int start, end; } quarters[] = {{0, 90}, {90, 180}, {180, 270}, {270, 360}};
    // Neighbouring quarters share a pixel on the axis, which is simply drawn twice.
    for (auto q : quarters) arc(100, 100, q.start, q.end, 12);
    const point_set arcs = lit_points(0, 0, 300, 199);
    std::memset(cga_memory(), 0, cga_memory_size);
    circle(100, 100, 12);
    EXPECT_EQ(arcs, lit_points(0, 0, 300, 199));
    std::memset(cga_memory(), 0, cga_memory_size);
    arc(100, 100, 270, 360, 12);
    // Rows grow downward, so 270 to 360 is the lower right quarter.
    for (auto [x, y] : lit_points(0, 0, 300, 199)) EXPECT_TRUE(x >= 100 && y >= 100);
}

TEST_F(Graphics, CentredTextCoversItsBoxWithTheGlyphs) {
    settextstyle(0, 0, 0);
    settextjustify(1, 1);
    outtextxy(100, 50, "AB");
    // Two characters centred on (100, 50): columns 92 to 107, rows 46 to 53.
    EXPECT_EQ(lit_count(0, 0, 639, 199), lit_count(92, 46, 107, 53));
    // Checks each dot of both glyphs, dark ones too; bit 7 of a glyph row is its leftmost column.
    for (int c = 0; c < 2; ++c)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                EXPECT_EQ(lit(92 + 8 * c + column, 46 + row),
                          (font8x8_glyph("AB"[c])[row] >> (7 - column)) & 1);
}

TEST_F(Graphics, JustificationPlacesTheTextBox) {
    const struct {
        // Horizontally 0, 1 and 2 put the left edge, centre or right edge at x; vertically 0, 1
        // and 2 put the bottom, centre or top at y. With an 8-pixel box at (200, 100), right and
        // bottom give 200 - 8 = 192 and 100 - 8 = 92.
        int horiz, vert, left, top;
    } cases[] = {{0, 2, 200, 100}, {1, 1, 196, 96}, {2, 0, 192, 92}, {0, 0, 200, 92}};
    for (auto c : cases) {
        std::memset(cga_memory(), 0, cga_memory_size);
        settextjustify(c.horiz, c.vert);
        // Character 0xDB is a solid block, so its 64 lit pixels show the whole text box.
        outtextxy(200, 100, "\xDB");
        EXPECT_EQ(lit_count(0, 0, 639, 199), 64);
        EXPECT_EQ(lit_count(c.left, c.top, c.left + 7, c.top + 7), 64) << c.horiz << c.vert;
    }
}

TEST_F(Graphics, TextDrawsOnlyItsLitDotsInTheCurrentColour) {
    setfillstyle(bgi_solid_fill, 1);
    bar(0, 0, 100, 20);
    // Drawing in colour 0 on a lit bar tells the glyph's dots, which go dark, from its gaps, which
    // must stay lit.
    setcolor(0);
    settextjustify(0, 2);
    outtextxy(10, 5, "W");
    int dots = 0;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const bool dot = (font8x8_glyph('W')[row] >> (7 - column)) & 1;
            dots += dot;
            EXPECT_EQ(lit(10 + column, 5 + row), !dot);
        }
    // The bar covers columns 0 to 100 and rows 0 to 20, and just the glyph's dots may be missing
    // from it.
    EXPECT_EQ(lit_count(0, 0, 100, 20), 101 * 21 - dots);
}

TEST_F(Graphics, ScaledAndVerticalText) {
    settextjustify(0, 2);
    settextstyle(0, 0, 2);
    outtextxy(0, 0, "\xDB.");
    // At size 2 each glyph dot becomes 2 by 2 pixels, so the solid block fills 16 by 16.
    EXPECT_EQ(lit_count(0, 0, 15, 15), 256);
    EXPECT_EQ(lit_count(16, 0, 31, 15), 4 * 4); // the 2x2 dot of '.', twice as big
    std::memset(cga_memory(), 0, cga_memory_size);
    settextstyle(0, 1, 1);
    outtextxy(100, 100, "_"); // the underline of '_' turns into the column on the right
    EXPECT_EQ(lit_count(0, 0, 639, 199), 8);
    // Row 7 of the glyph becomes the column 7 to the right of x = 100.
    EXPECT_EQ(lit_count(107, 100, 107, 107), 8);
}

TEST(Font, PrintableAsciiAndTheFullBlockAreDrawnAndDistinct) {
    std::set<std::array<uint8_t, 8>> seen;
    // Starts at 33 because the space, 32, is blank and is checked separately below.
    for (int code = 33; code <= 126; ++code) {
        const uint8_t* glyph = font8x8_glyph(static_cast<unsigned char>(code));
        std::array<uint8_t, 8> rows;
        std::copy(glyph, glyph + 8, rows.begin());
        EXPECT_NE(rows, (std::array<uint8_t, 8>{})) << code;
        // insert reports false when the same eight rows were already stored by an earlier
        // character.
        EXPECT_TRUE(seen.insert(rows).second) << "glyph " << code << " repeats another";
    }
    EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph(' '), font8x8_glyph(' ') + 8),
              std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph(219), font8x8_glyph(219) + 8),
              std::vector<uint8_t>(8, 0xFF));
}

TEST_F(Graphics, PutimageOperations) {
    // Screen 0011 against image 0101, on one row of four pixels.
    const uint8_t image[] = {3, 0, 0, 0, 0x50};
    const struct {
        int op;
        const char* result;
    } cases[] = {{bgi_copy_put, ".#.#"}, {bgi_xor_put, ".##."}, {bgi_or_put, ".###"},
                 {bgi_and_put, "...#"},  {bgi_not_put, "#.#."}, {7, "..##"}};
    for (auto c : cases) {
        std::memset(cga_memory(), 0, cga_memory_size);
        setfillstyle(bgi_solid_fill, 1);
        // Lights the last two of the four pixels from column 10, the 0011 of the screen. Xor with
        // 0101 then gives 0110, shown as ".##.", and the unknown operation 7 leaves 0011.
        bar(12, 30, 13, 30);
        putimage(10, 30, image, c.op);
        // One pixel on each side is included: a not that also inverted the image's padding bits
        // would light column 14.
        EXPECT_EQ(screen_row(9, 14, 30), std::string(".") + c.result + ".") << c.op;
        EXPECT_EQ(lit_count(0, 0, 639, 199), lit_count(10, 30, 13, 30));
    }
}

TEST_F(Graphics, PutimageIsClippedAtTheScreenEdges) {
    const uint8_t image[] = {7, 0, 1, 0, 0xFF, 0xFF};
    // The image is 8 by 2 and solid. Here 4 columns and both rows remain; at (-4, -1) below, 4
    // columns and one row remain.
    putimage(636, 198, image, bgi_copy_put);
    putimage(-4, -1, image, bgi_copy_put);
    EXPECT_EQ(lit_count(0, 0, 639, 199), 4 * 2 + 4);
    EXPECT_EQ(lit_count(636, 198, 639, 199), 8);
    EXPECT_EQ(lit_count(0, 0, 3, 0), 4);
}

TEST_F(Graphics, GetimageWritesTheBitmapLayoutAndPutimageRestoresIt) {
    line(5, 5, 15, 5);
    line(5, 6, 5, 8);
    uint8_t saved[64];
    // A filler other than zero makes a byte written past the end of the image noticeable.
    std::memset(saved, 0xAA, sizeof saved);
    getimage(5, 5, 15, 8, saved); // 11 x 4: two bytes a row
    // The header says 11 by 4. The 11 lit pixels of the top row give FF E0 with clear padding, and
    // each lower row has just its leftmost pixel, 80 00.
    const uint8_t expected[] = {10, 0, 3, 0, 0xFF, 0xE0, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + sizeof expected),
              std::vector<uint8_t>(expected, expected + sizeof expected));
    EXPECT_EQ(saved[sizeof expected], 0xAA); // nothing past imagesize is written
    EXPECT_EQ(imagesize(5, 5, 15, 8), sizeof expected);
    const point_set before = lit_points(0, 0, 100, 100);
    setfillstyle(bgi_solid_fill, 1);
    // Lighting the whole area first means that putimage has to restore the image's dark pixels as
    // well as its lit ones.
    bar(0, 0, 100, 100);
    putimage(5, 5, saved, bgi_copy_put);
    setfillstyle(bgi_empty_fill, 0);
    // These four bars clear what surrounds columns 5 to 15 and rows 5 to 8, leaving the restored
    // image alone to be compared.
    bar(0, 0, 100, 4);
    bar(0, 9, 100, 100);
    bar(0, 0, 4, 100);
    bar(16, 0, 100, 100);
    EXPECT_EQ(lit_points(0, 0, 100, 100), before);
}

TEST_F(Graphics, GetimageReadsOffScreenPixelsAsBackground) {
    setfillstyle(bgi_solid_fill, 1);
    bar(0, 0, 639, 199);
    uint8_t saved[16];
    // The area is 8 by 4, half of it beyond the right edge and half below the bottom. Rows 198 and
    // 199 read four lit pixels and four dark, F0; rows 200 and 201 read 00.
    getimage(636, 198, 643, 201, saved);
    const uint8_t expected[] = {7, 0, 3, 0, 0xF0, 0xF0, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 8), std::vector<uint8_t>(expected, expected + 8));
}

TEST(ImageSize, IsTheHeaderAndWholeBytesARow) {
    const struct {
        int left, top, right, bottom;
        // Four header bytes plus rows of whole bytes: 8 to 30 is 23 pixels, or 3 bytes, and 174 to
        // 182 is 9 rows, so 4 + 27 = 31. Swapping the corners gives the same size.
        unsigned size;
    } cases[] = {{0, 0, 0, 0, 5},       {0, 0, 7, 0, 5},           {0, 0, 8, 0, 6},
                 {8, 174, 30, 182, 31}, {200, 60, 400, 120, 1590}, {0, 0, 639, 199, 16004},
                 {30, 182, 8, 174, 31}};
    for (auto c : cases) EXPECT_EQ(imagesize(c.left, c.top, c.right, c.bottom), c.size);
}

} // namespace
