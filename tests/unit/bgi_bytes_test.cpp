// The graphics library's byte-at-a-time drawing against plain pixel-by-pixel references:
// putimage for every operation at aligned, unaligned and clipped positions, bars, horizontal
// and vertical lines and rectangles, each on a screen of random pixels.
#include "bgi/graphics.h"
#include "machine/video.h"
#include "screen_util.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using screen_bytes = std::vector<uint8_t>;

bool on_screen(int x, int y) {
    return x >= 0 && x < cga_width && y >= 0 && y < cga_height;
}

// Pixels off the screen are ignored, so the references below can walk whole shapes and get their
// clipping from here.
void set_pixel(screen_bytes& screen, int x, int y, int color) {
    if (!on_screen(x, y)) return;
    uint8_t& cell = screen[cga_offset(x, y)];
    // Bit 7 is the leftmost pixel of a byte: x = 10 is the third pixel of its byte, mask 0x20.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    cell = color ? static_cast<uint8_t>(cell | bit) : static_cast<uint8_t>(cell & ~bit);
}

// putimage one pixel at a time: each image pixel on the screen combined with the one under it.
void reference_putimage(screen_bytes& screen, int left, int top, const uint8_t* image, int op) {
    // An unknown operation draws nothing. The check also keeps `op` within the five entries of
    // `results` below.
    if (op < bgi_copy_put || op > bgi_not_put) return;
    // The image starts with width - 1 and height - 1, each two bytes, low byte first: 7, 0, 1, 0
    // means 8 by 2 pixels.
    const int width = (image[0] | image[1] << 8) + 1, height = (image[2] | image[3] << 8) + 1;
    // Each row starts on a fresh byte, so a row 9 pixels wide takes two bytes and leaves seven
    // padding bits.
    const int row_bytes = (width + 7) / 8;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int x = left + column, y = top + row;
            if (!on_screen(x, y)) continue;
            const int source = (image[4 + row * row_bytes + column / 8] >> (7 - column % 8)) & 1;
            const int under = cga_pixel(screen.data(), x, y);
            // The entries stand in the order of the operation numbers: copy, xor, or, and, not.
            // The last inverts the image and ignores the screen.
            const int results[] = {source, under ^ source, under | source, under & source,
                                   source ^ 1};
            // A result of 0 is written as well, since a copy or an and must be able to darken a
            // lit pixel.
            set_pixel(screen, x, y, results[op]);
        }
    }
}

// "" when the emulated screen holds `expected`, else where the first difference is.
std::string difference(const screen_bytes& expected) {
    // Comparing the whole memory at once settles the matching case quickly; the slow walk over
    // pixels is needed just to name the place of a mismatch.
    if (std::memcmp(expected.data(), cga_memory(), cga_memory_size) == 0) return "";
    for (int y = 0; y < cga_height; ++y)
        for (int x = 0; x < cga_width; ++x)
            if (cga_pixel(expected.data(), x, y) != lit(x, y)) {
                std::ostringstream where;
                where << "first differing pixel (" << x << ", " << y << ")";
                return where.str();
            }
    // Reached when the memory differs in bytes that show no pixel; such a difference is not
    // reported.
    return "";
}

// Gives each test a screen of random pixels and a matching copy in ordinary memory. A test draws
// on the screen with the library and on the copy with the reference, then compares the two through
// difference().
class ByteDrawing : public graphics_screen {
  protected:
    // The fixed seed makes a failure repeatable. This member must stay above `background`, whose
    // initializer draws from it, because members are initialized in the order they are declared.
    std::mt19937 random{20240611};

    uint8_t random_byte() { return static_cast<uint8_t>(random()); }

    // Random pixels, drawn once.
    screen_bytes background = [this] {
        screen_bytes pixels(cga_memory_size);
        for (uint8_t& cell : pixels) cell = random_byte();
        return pixels;
    }();

    // The random pixels on the screen; the same pixels in the returned copy.
    screen_bytes random_screen() {
        // Restores the same pixels before each drawing, so nothing drawn by an earlier case is
        // left over and the background need not be generated again.
        std::memcpy(cga_memory(), background.data(), cga_memory_size);
        return background;
    }

    // A width x height image of random pixels, the padding bits of each row random too.
    std::vector<uint8_t> random_image(int width, int height) {
        // The same header that reference_putimage reads: size less one, low byte first.
        std::vector<uint8_t> image = {uint8_t(width - 1), uint8_t((width - 1) >> 8),
                                      uint8_t(height - 1), uint8_t((height - 1) >> 8)};
        // Random padding makes a putimage that lets padding bits reach the screen fail the
        // comparison.
        for (int i = 0; i < height * ((width + 7) / 8); ++i) image.push_back(random_byte());
        return image;
    }
};

TEST_F(ByteDrawing, PutimageMatchesThePixelByPixelReference) {
    // Aligned, unaligned, and clipped or wholly off at each edge.
    const int lefts[] = {0,  8,  312, 632, 1,   3,   7,   13,  614, -1,
                         -5, -8, -9,  -20, 630, 635, 639, 640, -40, 700};
    // Both even and odd starting rows are here because the two kinds live in separate banks of
    // video memory. The tallest image has 9 rows, so -12 is wholly above the screen and 200 wholly
    // below.
    const int tops[] = {0, 1, 57, 190, -1, -3, 195, 199, 200, -12};
    const struct {
        int width, height;
    } sizes[] = {{1, 1},  {3, 2},  {7, 3},  {8, 1},  {9, 4},  {12, 9},
                 {16, 2}, {17, 5}, {33, 3}, {50, 2}, {57, 3}, {64, 2}};
    // 7 is no operation; the library and the reference must both leave the screen as it was.
    const int ops[] = {bgi_copy_put, bgi_xor_put, bgi_or_put, bgi_and_put, bgi_not_put, 7};
    for (auto size : sizes) {
        const std::vector<uint8_t> image = random_image(size.width, size.height);
        for (int left : lefts)
            for (int top : tops)
                for (int op : ops) {
                    // Must come before putimage, since it overwrites the screen as well as
                    // returning the copy.
                    screen_bytes expected = random_screen();
                    putimage(left, top, image.data(), op);
                    reference_putimage(expected, left, top, image.data(), op);
                    const std::string found = difference(expected);
                    // Records the failure and goes on, so one run names each failing combination
                    // out of the 14400.
                    if (!found.empty())
                        ADD_FAILURE() << size.width << "x" << size.height << " image at (" << left
                                      << ", " << top << ") op " << op << ": " << found;
                }
    }
}

TEST_F(ByteDrawing, WholeScreenImageAndLargerOnesClipToTheScreen) {
    // The first image fits the screen exactly. The second loses its first row and column, the
    // third hangs over all four edges (columns -30 to 669, rows -17 to 212), and the fourth runs
    // past the right edge.
    for (auto [width, height, left, top] :
         {std::array{640, 200, 0, 0}, {641, 201, -1, -1}, {700, 230, -30, -17}, {650, 3, 5, 100}}) {
        const std::vector<uint8_t> image = random_image(width, height);
        for (int op : {bgi_copy_put, bgi_xor_put, bgi_not_put}) {
            screen_bytes expected = random_screen();
            putimage(left, top, image.data(), op);
            reference_putimage(expected, left, top, image.data(), op);
            EXPECT_EQ(difference(expected), "")
                << width << "x" << height << " at (" << left << ", " << top << ") op " << op;
        }
    }
}

TEST_F(ByteDrawing, BarsStraightLinesAndRectanglesMatchThePixelByPixelReference) {
    // The last three: eight bytes across and nine, and the last bytes of video memory.
    const struct {
        // Corners may be in either order, as in 100,9 to 3,7, and some shapes lie wholly beside
        // the screen and must change nothing.
        int left, top, right, bottom;
    } rects[] = {{10, 20, 14, 22},   {8, 0, 15, 0},      {9, 5, 9, 5},        {0, 0, 639, 199},
                 {3, 7, 100, 9},     {100, 9, 3, 7},     {-5, -3, 6, 2},      {630, 195, 700, 260},
                 {-50, 50, 700, 51}, {640, 10, 700, 20}, {-9, 10, -1, 20},    {7, 1, 8, 199},
                 {3, 30, 63, 33},    {3, 30, 64, 33},    {632, 197, 639, 199}};
    for (auto r : rects)
        for (int color : {0, 1}) {
            screen_bytes expected = random_screen();
            // The background is random, so colour 0 has lit pixels to clear and colour 1 has dark
            // ones to light.
            setfillstyle(bgi_solid_fill, color);
            bar(r.left, r.top, r.right, r.bottom);
            // The corners are sorted here because bar has to accept them in any order; both ends
            // are included.
            for (int y = std::min(r.top, r.bottom); y <= std::max(r.top, r.bottom); ++y)
                for (int x = std::min(r.left, r.right); x <= std::max(r.left, r.right); ++x)
                    set_pixel(expected, x, y, color);
            EXPECT_EQ(difference(expected), "")
                << "bar " << r.left << "," << r.top << " to " << r.right << "," << r.bottom
                << " colour " << color;

            expected = random_screen();
            // Lines take the drawing colour, not the fill colour set for the bar. It stays in
            // force for the vertical line and the rectangle below.
            setcolor(color);
            line(r.left, r.top, r.right, r.top);
            for (int x = std::min(r.left, r.right); x <= std::max(r.left, r.right); ++x)
                set_pixel(expected, x, r.top, color);
            EXPECT_EQ(difference(expected), "") << "line " << r.left << " to " << r.right
                                                << " on row " << r.top << " colour " << color;

            expected = random_screen();
            line(r.left, r.top, r.left, r.bottom);
            for (int y = std::min(r.top, r.bottom); y <= std::max(r.top, r.bottom); ++y)
                set_pixel(expected, r.left, y, color);
            EXPECT_EQ(difference(expected), "") << "line " << r.top << " to " << r.bottom
                                                << " in column " << r.left << " colour " << color;

            // A rectangle is its four sides, as lines from corner to corner.
            expected = random_screen();
            rectangle(r.left, r.top, r.right, r.bottom);
            for (int x = std::min(r.left, r.right); x <= std::max(r.left, r.right); ++x) {
                // The corners are set twice, by a row and by a column, which is harmless because
                // pixels are set and not toggled.
                set_pixel(expected, x, r.top, color);
                set_pixel(expected, x, r.bottom, color);
            }
            for (int y = std::min(r.top, r.bottom); y <= std::max(r.top, r.bottom); ++y) {
                set_pixel(expected, r.left, y, color);
                set_pixel(expected, r.right, y, color);
            }
            EXPECT_EQ(difference(expected), "")
                << "rectangle " << r.left << "," << r.top << " to " << r.right << "," << r.bottom
                << " colour " << color;
        }
}

} // namespace
