// Screen snapshots: both file formats read back pixel for pixel, and the refusals.
#include "host/screens/snapshot.h"
#include "scratch_dir.h"
#include "screen_util.h"
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>

namespace {

// A screen with something in every corner and a pattern that tells rows and banks apart.
std::vector<uint8_t> test_screen() {
    std::vector<uint8_t> memory(cga_memory_size, 0);
    // Lights one pixel. The leftmost of the eight pixels in a byte is its high bit, so x = 10
    // gives 0x80 >> 2 = 0x20, and the OR keeps the pixels already lit there.
    auto set = [&](int x, int y) {
        memory[cga_offset(x, y)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    };
    set(0, 0), set(639, 0), set(0, 199), set(639, 199);
    // A wedge that widens by a pixel a row, its dots shifted from row to row: row 20 starts at x =
    // 101, row 21 at 102, row 22 at 100. Rows that change places therefore show.
    for (int y = 20; y < 60; ++y)
        for (int x = 100; x < 100 + y; ++x)
            if ((x + 2 * y) % 3 == 0) set(x, y);
    return memory;
}

// Reads a PNG back with the PNG library into video memory layout (pixel value non-zero as 1).
std::vector<uint8_t> read_png_screen(const std::string& path, int& width, int& height) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> memory;
    // The PNG library reports an error by jumping back here, so this path has to free the reader
    // and close the file itself. The empty result then differs from any expected screen.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    // Packing spreads pixels of fewer than 8 bits to a byte each, which lets rows[y][x] below
    // stand for one pixel.
    png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    // Any other size leaves the result empty, and the loops never index past the rows. The caller
    // still gets the width and height that were found.
    if (width == cga_width && height == cga_height) {
        memory.assign(cga_memory_size, 0);
        png_bytepp rows = png_get_rows(png, info);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rows[y][x]) memory[cga_offset(x, y)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    // The rows belong to the info structure and go with it, so they must be copied out before this
    // call.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return memory;
}

class Snapshot : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Snapshot, PbmReadsBackPixelForPixel) {
    const std::vector<uint8_t> screen = test_screen();
    std::string error;
    ASSERT_TRUE(write_snapshot(dir + "/s.pbm", screen.data(), error)) << error;
    const std::string file = read_text(dir + "/s.pbm");
    EXPECT_EQ(file.substr(0, 11), "P4\n640 200\n");
    // The header takes 3 + 8 = 11 bytes, and each of the 200 rows takes 640 / 8 = 80, which makes
    // 16011.
    EXPECT_EQ(file.size(), 11u + 80 * 200);
    // PBM's 1 is black: the black background is all ones but for the lit pixels.
    EXPECT_EQ(static_cast<uint8_t>(file[11]), 0x7F);
    EXPECT_EQ(read_pbm_screen(dir + "/s.pbm"), screen);
}

TEST_F(Snapshot, PngReadsBackPixelForPixel) {
    const std::vector<uint8_t> screen = test_screen();
    std::string error;
    for (const char* name : {"/s.png", "/S.PNG"}) {
        ASSERT_TRUE(write_snapshot(dir + name, screen.data(), error)) << error;
        int width = 0, height = 0;
        EXPECT_EQ(read_png_screen(dir + name, width, height), screen) << name;
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 200);
    }
}

TEST_F(Snapshot, RefusesOtherNamesAndUnwritablePlaces) {
    const std::vector<uint8_t> screen = test_screen();
    // An extension that is not known, a name that is "png" but has no dot, and both formats in a
    // folder that does not exist.
    const std::string refused[] = {dir + "/s.bmp", dir + "/png", dir + "/missing/s.pbm",
                                   dir + "/missing/s.png"};
    for (const std::string& path : refused) {
        std::string error;
        EXPECT_FALSE(write_snapshot(path, screen.data(), error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
