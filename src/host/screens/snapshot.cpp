// Screen snapshots: the 640x200 two-colour screen as it stands in video memory, written as a
// raw PBM (P4, where a set bit is black, so the white foreground is written as 0) or as a
// one-bit greyscale PNG (a set bit is white), chosen by the file's extension.
#include "host/screens/snapshot.h"
#include "machine/video.h"
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

// One screen row, 80 bytes, bit 7 the leftmost pixel and 1 the foreground.
static void screen_row(const uint8_t* video_memory, int y, uint8_t* row) {
    std::memcpy(row, video_memory + cga_offset(0, y), cga_bytes_per_row);
}

// Only the path's letters are folded, so `extension` must be given in lower case. A name that is
// nothing but the extension fails: ".png" has size 4, not more than 4.
static bool has_extension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    if (path.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = path[path.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

static bool write_pbm(std::FILE* file, const uint8_t* video_memory) {
    if (std::fprintf(file, "P4\n%d %d\n", cga_width, cga_height) < 0) return false;
    uint8_t row[cga_bytes_per_row];
    for (int y = 0; y < cga_height; ++y) {
        screen_row(video_memory, y, row);
        // Inverts the copy in `row`, so video memory stays as it was.
        for (uint8_t& byte : row) byte = static_cast<uint8_t>(~byte);
        if (std::fwrite(row, 1, sizeof row, file) != sizeof row) return false;
    }
    return true;
}

static void png_failed(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    // libpng does not allow an error handler to return; this jumps back to the setjmp in
    // write_png, with the message already copied into its `error`.
    png_longjmp(png, 1);
}

static bool write_png(std::FILE* file, const uint8_t* video_memory, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, nullptr);
    if (!png) {
        error = "cannot start the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    uint8_t row[cga_bytes_per_row];
    // A failure in any libpng call below comes back here with a nonzero setjmp. When `info` is
    // null the setjmp is skipped, and `error` may still be empty.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (error.empty()) error = "cannot write the PNG";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // At one bit a pixel, 640 pixels pack into 80 bytes, leftmost in bit 7, so screen rows go in
    // unconverted.
    png_set_IHDR(png, info, cga_width, cga_height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < cga_height; ++y) {
        screen_row(video_memory, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool snapshot_name_ok(const std::string& path) {
    return has_extension(path, ".png") || has_extension(path, ".pbm");
}

bool write_snapshot(const std::string& path, const uint8_t* video_memory, std::string& error) {
    const bool png = has_extension(path, ".png");
    // Checked before fopen, which would create or empty a file under a refused name.
    if (!snapshot_name_ok(path)) {
        error = "the file name must end in .png or .pbm";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    // Text left from an earlier call would hide the errno fallback below, which write_pbm relies
    // on since it sets no message.
    error.clear();
    bool ok = png ? write_png(file, video_memory, error) : write_pbm(file, video_memory);
    if (!ok && error.empty()) error = std::strerror(errno);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here; an
    // earlier error is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    return ok;
}
