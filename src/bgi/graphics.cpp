// Our graphics library on the CGA 640x200 two-colour screen: drawing state, clipping to the
// screen, lines, arcs and circles one pixel wide, bars, the built-in 8x8 font and the bitmap
// copies of getimage and putimage, all drawn straight into the emulated video memory.
#include "bgi/graphics.h"
#include "bgi/font8x8.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/video.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

// The driver "linked into the program": on this machine the driver is the code below, so the
// block only identifies it.
const unsigned char cga_driver[] = "Varnolo CGA 640x200 two-colour driver";

constexpr int error_not_detected = -2;
constexpr int error_invalid_driver = -4;
constexpr int error_invalid_mode = -10;

static bool graphics_on = false;
static uint8_t mode_before = text_video_mode;
static int draw_color = 1;
static int fill_pattern = bgi_solid_fill;
static int fill_color = 1;
static int text_direction = 0;
static int text_scale = 1;
static int justify_horiz = 0; // 0 left, 1 centre, 2 right
static int justify_vert = 2;  // 0 bottom, 1 centre, 2 top
static int aspect_x = 10000;
static int aspect_y = 10000;

static void reset_drawing_state() {
    draw_color = 1;
    fill_pattern = bgi_solid_fill;
    fill_color = 1;
    text_direction = 0;
    text_scale = 1;
    justify_horiz = 0;
    justify_vert = 2;
    aspect_x = aspect_y = 10000;
}

static bool on_screen(int x, int y) {
    return x >= 0 && x < cga_width && y >= 0 && y < cga_height;
}

static void put_pixel(int x, int y, int color) {
    if (!on_screen(x, y)) return;
    uint8_t& cell = cga_memory()[cga_offset(x, y)];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    cell = color ? static_cast<uint8_t>(cell | bit) : static_cast<uint8_t>(cell & ~bit);
}

static int get_pixel(int x, int y) {
    return on_screen(x, y) && cga_pixel(cga_memory(), x, y);
}

static void order(int& low, int& high) {
    if (low > high) {
        const int t = low;
        low = high;
        high = t;
    }
}

int registerbgidriver(const void* driver) {
    machine_safe_point();
    return driver == cga_driver ? bgi_cga : error_invalid_driver;
}

// Driver 0 asks for detection, which finds the CGA in its two-colour mode. Anything else than
// the CGA driver's mode 4 is refused in *driver and leaves the screen as it was.
void initgraph(int* driver, int* mode, const char*) {
    machine_safe_point();
    if (*driver == 0) {
        *driver = bgi_cga;
        *mode = bgi_cga_hi;
    }
    if (*driver != bgi_cga) {
        *driver = error_not_detected;
        return;
    }
    if (*mode != bgi_cga_hi) {
        *driver = error_invalid_mode;
        return;
    }
    const uint8_t current = bios_video_mode();
    if (current != graphics_video_mode) mode_before = current;
    bios_set_video_mode(graphics_video_mode);
    reset_drawing_state();
    graphics_on = true;
}

void closegraph() {
    machine_safe_point();
    if (!graphics_on) return;
    graphics_on = false;
    bios_set_video_mode(mode_before);
}

void setaspectratio(int xasp, int yasp) {
    machine_safe_point();
    if (xasp <= 0 || yasp <= 0) return;
    aspect_x = xasp;
    aspect_y = yasp;
}

// The built-in font is the only one, so every font number draws it; size 0 and 1 are 8x8,
// size n scales each dot to n x n.
void settextstyle(int, int direction, int charsize) {
    machine_safe_point();
    text_direction = direction == 1 ? 1 : 0;
    text_scale = charsize < 1 ? 1 : charsize;
}

void settextjustify(int horiz, int vert) {
    machine_safe_point();
    if (horiz >= 0 && horiz <= 2) justify_horiz = horiz;
    if (vert >= 0 && vert <= 2) justify_vert = vert;
}

// One bit a pixel: the low bit of the colour number is the colour.
void setcolor(int color) {
    machine_safe_point();
    draw_color = color & 1;
}

// The empty pattern paints the background; every other pattern paints solid in the colour.
void setfillstyle(int pattern, int color) {
    machine_safe_point();
    fill_pattern = pattern;
    fill_color = color & 1;
}

// Masks of the pixels from x on and up to x within x's byte, bit 7 the leftmost pixel.
static uint8_t mask_from(int x) {
    return static_cast<uint8_t>(0xFF >> (x & 7));
}
static uint8_t mask_to(int x) {
    return static_cast<uint8_t>(0xFF << (7 - (x & 7)));
}

static void write_masked(uint8_t& cell, uint8_t value, uint8_t mask) {
    cell = static_cast<uint8_t>((cell & ~mask) | (value & mask));
}

// Row y of video memory, and the step from it to row y + 1: the rows alternate between the
// even bank and the odd one.
static uint8_t* const video_memory = cga_memory();
static uint8_t* row_at(int y) {
    return video_memory + cga_offset(0, y);
}
static int step_after(int y) {
    return (y & 1) ? cga_bytes_per_row - cga_odd_bank : cga_odd_bank;
}

// Eight bytes of a row from `byte` on as one word, the leftmost pixel its top bit; video memory
// has room for eight from any byte of any row.
static uint64_t read_word(const uint8_t* byte) {
    uint64_t word;
    std::memcpy(&word, byte, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}
static void write_word(uint8_t* byte, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(byte, &word, sizeof word);
}
// The pixels a to b of such a word.
static uint64_t word_mask(int a, int b) {
    return (~uint64_t{0} >> a) & (~uint64_t{0} << (63 - b));
}

// Rows of more than eight bytes, on the screen: a byte at a time.
[[gnu::noinline]] static void fill_wide_rows(int left, int top, int right, int bottom, int color) {
    const uint8_t value = color ? 0xFF : 0x00;
    const int first = left >> 3, last = right >> 3;
    const uint8_t first_mask = mask_from(left), last_mask = mask_to(right);
    const auto inner = static_cast<size_t>(last - first - 1);
    uint8_t* row = row_at(top);
    for (int y = top; y <= bottom; row += step_after(y), ++y) {
        write_masked(row[first], value, first_mask);
        std::memset(row + first + 1, value, inner);
        write_masked(row[last], value, last_mask);
    }
}

// Columns left to right of rows top to bottom in the colour, clipped to the screen: a word a
// row where they lie within eight bytes (the panel's meters, edges and marks), else a byte at a
// time.
[[gnu::always_inline]] inline static void fill_rows(int left, int top, int right, int bottom,
                                                    int color) {
    left = std::max(left, 0);
    right = std::min(right, cga_width - 1);
    top = std::max(top, 0);
    bottom = std::min(bottom, cga_height - 1);
    if (left > right || top > bottom) return;
    const int first = left >> 3;
    if ((right >> 3) - first >= 8) return fill_wide_rows(left, top, right, bottom, color);
    const uint64_t mask = word_mask(left & 7, right - first * 8);
    const uint64_t bits = color ? mask : 0;
    uint8_t* row = row_at(top) + first;
    for (int y = top; y <= bottom; row += step_after(y), ++y)
        write_word(row, (read_word(row) & ~mask) | bits);
}

void bar(int left, int top, int right, int bottom) {
    machine_safe_point();
    if (!graphics_on) return;
    order(left, right);
    order(top, bottom);
    fill_rows(left, top, right, bottom, fill_pattern == bgi_empty_fill ? 0 : fill_color);
}

static void horizontal_line(int x1, int x2, int y) {
    fill_rows(std::min(x1, x2), y, std::max(x1, x2), y, draw_color);
}

// One bit a row, clipped to the screen.
static void vertical_line(int x, int y1, int y2) {
    fill_rows(x, std::min(y1, y2), x, std::max(y1, y2), draw_color);
}

static void draw_line(int x1, int y1, int x2, int y2) {
    if (y1 == y2) return horizontal_line(x1, x2, y1); // the frames' and meters' edges
    if (x1 == x2) return vertical_line(x1, y1, y2);   // the frames' sides
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        put_pixel(x1, y1, draw_color);
        if (x1 == x2 && y1 == y2) return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x1 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y1 += sy;
        }
    }
}

void line(int x1, int y1, int x2, int y2) {
    machine_safe_point();
    if (graphics_on) draw_line(x1, y1, x2, y2);
}

// Its four sides are drawn in one colour, so in any order: two rows and two columns, clipped.
[[gnu::noinline]] static void clipped_rectangle(int left, int top, int right, int bottom) {
    horizontal_line(left, right, top);
    horizontal_line(left, right, bottom);
    vertical_line(left, top, bottom);
    vertical_line(right, top, bottom);
}

// On the screen, more than eight bytes across: the top and bottom rows, the sides a bit a row.
[[gnu::noinline]] static void wide_rectangle(int x0, int y0, int x1, int y1) {
    horizontal_line(x0, x1, y0);
    if (y1 == y0) return;
    const uint8_t value = draw_color ? 0xFF : 0x00;
    const int column0 = x0 >> 3, column1 = x1 >> 3;
    const uint8_t bit0 = static_cast<uint8_t>(0x80 >> (x0 & 7));
    const uint8_t bit1 = static_cast<uint8_t>(0x80 >> (x1 & 7));
    uint8_t* row = row_at(y0);
    for (int y = y0 + 1; y < y1; ++y) {
        row += step_after(y - 1);
        write_masked(row[column0], value, bit0);
        write_masked(row[column1], value, bit1);
    }
    horizontal_line(x0, x1, y1);
}

// On the screen within eight bytes of a row (the panel's frames): one word a row, the top and
// bottom whole, the sides between.
void rectangle(int left, int top, int right, int bottom) {
    machine_safe_point();
    if (!graphics_on) return;
    const int x0 = std::min(left, right), x1 = std::max(left, right);
    const int y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    if (x0 < 0 || x1 >= cga_width || y0 < 0 || y1 >= cga_height)
        return clipped_rectangle(left, top, right, bottom);
    const int column0 = x0 >> 3;
    if ((x1 >> 3) - column0 >= 8) return wide_rectangle(x0, y0, x1, y1);
    const int x1_in_word = x1 - column0 * 8;
    const uint64_t edge = word_mask(x0 & 7, x1_in_word);
    const uint64_t sides = word_mask(x0 & 7, x0 & 7) | word_mask(x1_in_word, x1_in_word);
    const uint64_t on = draw_color ? ~uint64_t{0} : 0;
    uint8_t* row = row_at(y0) + column0;
    for (int y = y0; y <= y1; row += step_after(y), ++y) {
        const uint64_t mask = y == y0 || y == y1 ? edge : sides;
        write_word(row, (read_word(row) & ~mask) | (on & mask));
    }
}

// Calls plot(dx, dy) for every point of the curve of radius `radius` across and
// radius * aspect_x / aspect_y down around the centre: a midpoint circle when the two are
// equal, a midpoint ellipse otherwise.
template <typename plot_fn> static void for_each_curve_point(int radius, plot_fn plot) {
    const int rx = radius;
    const int ry =
        static_cast<int>((static_cast<long long>(radius) * aspect_x + aspect_y / 2) / aspect_y);
    if (rx == ry) {
        int x = 0, y = radius, d = 1 - radius;
        auto octants = [&](int a, int b) {
            plot(a, b), plot(-a, b), plot(a, -b), plot(-a, -b);
            plot(b, a), plot(-b, a), plot(b, -a), plot(-b, -a);
        };
        octants(x, y);
        while (x < y) {
            ++x;
            if (d < 0) {
                d += 2 * x + 1;
            } else {
                --y;
                d += 2 * (x - y) + 1;
            }
            octants(x, y);
        }
        return;
    }
    auto quadrants = [&](int a, int b) { plot(a, b), plot(-a, b), plot(a, -b), plot(-a, -b); };
    const long long a2 = static_cast<long long>(rx) * rx, b2 = static_cast<long long>(ry) * ry;
    long long x = 0, y = ry;
    long long px = 0, py = 2 * a2 * y;
    long long p = b2 - a2 * ry + a2 / 4;
    quadrants(0, ry);
    while (px < py) {
        ++x;
        px += 2 * b2;
        if (p < 0) {
            p += b2 + px;
        } else {
            --y;
            py -= 2 * a2;
            p += b2 + px - py;
        }
        quadrants(static_cast<int>(x), static_cast<int>(y));
    }
    p = static_cast<long long>(b2 * (x * 2 + 1) * (x * 2 + 1) / 4 + a2 * (y - 1) * (y - 1) -
                               a2 * b2);
    while (y > 0) {
        --y;
        py -= 2 * a2;
        if (p > 0) {
            p += a2 - py;
        } else {
            ++x;
            px += 2 * b2;
            p += a2 - py + px;
        }
        quadrants(static_cast<int>(x), static_cast<int>(y));
    }
}

// Angles in degrees, counter-clockwise from 3 o'clock; both ends belong to the arc.
void arc(int x, int y, int start_angle, int end_angle, int radius) {
    machine_safe_point();
    if (!graphics_on || radius < 0) return;
    int span = end_angle - start_angle;
    const bool full = span >= 360 || span <= -360;
    if (span < 0) span += 360;
    const double start = std::fmod(std::fmod(start_angle, 360.0) + 360.0, 360.0);
    for_each_curve_point(radius, [&](int dx, int dy) {
        if (!full && (dx != 0 || dy != 0)) {
            const double angle = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
            double from_start = std::fmod(angle - start + 720.0, 360.0);
            if (from_start > 360.0 - 1e-6) from_start = 0.0;
            if (from_start > span + 1e-6) return;
        }
        put_pixel(x + dx, y + dy, draw_color);
    });
}

void circle(int x, int y, int radius) {
    machine_safe_point();
    if (!graphics_on || radius < 0) return;
    for_each_curve_point(radius, [&](int dx, int dy) { put_pixel(x + dx, y + dy, draw_color); });
}

// Only the glyphs' lit dots are drawn, in the current colour; the text's box is placed by the
// justification: left/top at the point, centred so that n characters cover x-4n to x+4n-1
// and y-4 to y+3, right/bottom ending just before it. Vertical text reads upwards.
void outtextxy(int x, int y, const char* text) {
    machine_safe_point();
    if (!graphics_on || !text) return;
    const int length = static_cast<int>(std::strlen(text)) * 8 * text_scale;
    const int depth = 8 * text_scale;
    const int box_w = text_direction == 0 ? length : depth;
    const int box_h = text_direction == 0 ? depth : length;
    const int left = x - box_w * justify_horiz / 2;
    const int top = y - box_h * (2 - justify_vert) / 2;
    for (int i = 0; text[i]; ++i) {
        const uint8_t* glyph = font8x8_glyph(static_cast<unsigned char>(text[i]));
        for (int gy = 0; gy < 8; ++gy) {
            for (int gx = 0; gx < 8; ++gx) {
                if (!(glyph[gy] & (0x80 >> gx))) continue;
                for (int sy = 0; sy < text_scale; ++sy) {
                    for (int sx = 0; sx < text_scale; ++sx) {
                        if (text_direction == 0)
                            put_pixel(left + (i * 8 + gx) * text_scale + sx,
                                      top + gy * text_scale + sy, draw_color);
                        else
                            put_pixel(left + gy * text_scale + sy,
                                      top + length - 1 - (i * 8 + gx) * text_scale - sx,
                                      draw_color);
                    }
                }
            }
        }
    }
}

static int image_word(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8;
}

// The operation on a byte or a word of the screen and of the image.
template <int op, typename cells> static cells combine(cells screen, cells source) {
    switch (op) {
    case bgi_xor_put: return static_cast<cells>(screen ^ source);
    case bgi_or_put: return static_cast<cells>(screen | source);
    case bgi_and_put: return static_cast<cells>(screen & source);
    case bgi_not_put: return static_cast<cells>(~source);
    default: return source;
    }
}

// As draw_image, for an image whose left edge is on the screen, rows of at most eight bytes,
// and columns within eight screen bytes (the panel's icons and labels): each row assembled into
// one word, shifted to the screen's pixels, combined a word at a time.
template <int op>
static void draw_narrow_image(const uint8_t* rows, int row_bytes, int top, int x0, int x1, int y0,
                              int y1) {
    const int first = x0 >> 3, shift = x0 & 7;
    const uint64_t mask = word_mask(shift, x1 - first * 8);
    const int pad = 64 - 8 * row_bytes;
    const uint8_t* row = rows + static_cast<size_t>(y0 - top) * row_bytes;
    // Rows with eight bytes of the image from their start are read as one word: what follows
    // the row in it lies past x1, outside the mask.
    const uint8_t* const end = rows + static_cast<size_t>(y1 - top + 1) * row_bytes;
    uint8_t* screen = row_at(y0) + first;
    for (int y = y0; y <= y1; ++y, row += row_bytes, screen += step_after(y - 1)) {
        uint64_t source = 0;
        if (end - row >= 8) {
            source = read_word(row) >> shift;
        } else {
            for (int k = 0; k < row_bytes; ++k) source = source << 8 | row[k];
            source = source << pad >> shift;
        }
        const uint64_t word = read_word(screen);
        write_word(screen, (word & ~mask) | (combine<op>(word, source) & mask));
    }
}

// The image's rows drawn onto screen columns x0..x1 of rows y0..y1, all on the screen and
// inside the image placed at (left, top), a screen byte at a time. Screen byte b takes its bits
// from image bytes k - 1 and k, k = b - (left >> 3), shifted by the image's first column
// within its byte; k - 1 is before the row at the image's first byte and k past it only at
// the last screen byte, both read as 0. Pixels outside the columns are kept, so the row
// padding never shows.
template <int op>
[[gnu::noinline]] static void draw_image(const uint8_t* rows, int row_bytes, int left, int top,
                                         int x0, int x1, int y0, int y1) {
    const int first = x0 >> 3, last = x1 >> 3;
    const uint8_t first_mask = mask_from(x0), last_mask = mask_to(x1);
    const int shift = left & 7;
    const int k_first = first - (left >> 3), k_last = last - (left >> 3);
    auto bits = [shift](unsigned before, unsigned current) {
        return static_cast<uint8_t>((before << 8 | current) >> shift);
    };
    const uint8_t* row = rows + static_cast<size_t>(y0 - top) * row_bytes;
    uint8_t* screen = row_at(y0);
    for (int y = y0; y <= y1; ++y, row += row_bytes, screen += step_after(y - 1)) {
        unsigned before = k_first > 0 ? row[k_first - 1] : 0;
        const unsigned end = k_last < row_bytes ? row[k_last] : 0;
        if (first == last) {
            write_masked(screen[first], combine<op>(screen[first], bits(before, end)),
                         first_mask & last_mask);
            continue;
        }
        const uint8_t* source = row + k_first;
        write_masked(screen[first], combine<op>(screen[first], bits(before, source[0])),
                     first_mask);
        before = source[0];
        for (int b = first + 1; b < last; ++b) {
            const unsigned current = source[b - first];
            screen[b] = combine<op>(screen[b], bits(before, current));
            before = current;
        }
        write_masked(screen[last], combine<op>(screen[last], bits(before, end)), last_mask);
    }
}

// A narrow image a word a row, any other a byte at a time.
template <int op>
static void draw_placed(const uint8_t* rows, int row_bytes, int left, int top, int x0, int x1,
                        int y0, int y1) {
    if (x0 == left && row_bytes <= 8 && (x1 >> 3) - (x0 >> 3) < 8)
        return draw_narrow_image<op>(rows, row_bytes, top, x0, x1, y0, y1);
    draw_image<op>(rows, row_bytes, left, top, x0, x1, y0, y1);
}

// Operations: copy, xor, or, and, and 4 the copy of the inverse; any other draws nothing.
// Only the part on the screen is drawn.
void putimage(int left, int top, const void* bitmap, int op) {
    machine_safe_point();
    if (!graphics_on || !bitmap || op < bgi_copy_put || op > bgi_not_put) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(bitmap);
    const int width = image_word(bytes) + 1, height = image_word(bytes + 2) + 1;
    const int row_bytes = (width + 7) / 8;
    const long long x_first = std::max<long long>(left, 0);
    const long long x_last =
        std::min<long long>(static_cast<long long>(left) + width - 1, cga_width - 1);
    const long long y_first = std::max<long long>(top, 0);
    const long long y_last =
        std::min<long long>(static_cast<long long>(top) + height - 1, cga_height - 1);
    if (x_first > x_last || y_first > y_last) return;
    const int x0 = static_cast<int>(x_first), x1 = static_cast<int>(x_last);
    const int y0 = static_cast<int>(y_first), y1 = static_cast<int>(y_last);
    const uint8_t* rows = bytes + 4;
    switch (op) {
    case bgi_xor_put: draw_placed<bgi_xor_put>(rows, row_bytes, left, top, x0, x1, y0, y1); break;
    case bgi_or_put: draw_placed<bgi_or_put>(rows, row_bytes, left, top, x0, x1, y0, y1); break;
    case bgi_and_put: draw_placed<bgi_and_put>(rows, row_bytes, left, top, x0, x1, y0, y1); break;
    case bgi_not_put: draw_placed<bgi_not_put>(rows, row_bytes, left, top, x0, x1, y0, y1); break;
    default: draw_placed<bgi_copy_put>(rows, row_bytes, left, top, x0, x1, y0, y1); break;
    }
}

// Pixels off the screen read as the background.
void getimage(int left, int top, int right, int bottom, void* bitmap) {
    machine_safe_point();
    if (!bitmap) return;
    order(left, right);
    order(top, bottom);
    const int width = right - left + 1, height = bottom - top + 1;
    const int row_bytes = (width + 7) / 8;
    uint8_t* bytes = static_cast<uint8_t*>(bitmap);
    bytes[0] = static_cast<uint8_t>(width - 1);
    bytes[1] = static_cast<uint8_t>((width - 1) >> 8);
    bytes[2] = static_cast<uint8_t>(height - 1);
    bytes[3] = static_cast<uint8_t>((height - 1) >> 8);
    uint8_t* rows = bytes + 4;
    std::memset(rows, 0, static_cast<size_t>(row_bytes) * height);
    if (!graphics_on) return;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            if (get_pixel(left + column, top + row))
                rows[row * row_bytes + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
}

// The four header bytes and the rows, each padded to whole bytes.
unsigned imagesize(int left, int top, int right, int bottom) {
    machine_safe_point();
    order(left, right);
    order(top, bottom);
    const unsigned width = static_cast<unsigned>(right - left + 1);
    const unsigned height = static_cast<unsigned>(bottom - top + 1);
    return 4 + height * ((width + 7) / 8);
}
