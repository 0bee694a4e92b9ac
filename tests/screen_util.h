// Helpers for tests that look at the screen: pixels of the emulated video memory, pictures
// as rows of '#' and '.', and golden screens kept as raw PBM files.
#pragma once
#include "bgi/graphics.h"
#include "console/panel.h"
#include "host/screens/snapshot.h"
#include "machine/machine.h"
#include "machine/video.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

inline bool lit(int x, int y) {
    return cga_pixel(cga_memory(), x, y);
}

// The pixels of columns x0..x1 on row y, '#' for colour 1.
inline std::string screen_row(int x0, int x1, int y) {
    std::string row;
    for (int x = x0; x <= x1; ++x) row += lit(x, y) ? '#' : '.';
    return row;
}

// The rectangle (x0, y0)-(x1, y1) as rows.
inline std::vector<std::string> screen_area(int x0, int y0, int x1, int y1) {
    std::vector<std::string> rows;
    for (int y = y0; y <= y1; ++y) rows.push_back(screen_row(x0, x1, y));
    return rows;
}

inline int lit_count(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += lit(x, y);
    return n;
}

// Reads a raw PBM (P4) of 640x200 into video memory layout; empty when it is not one.
inline std::vector<uint8_t> read_pbm_screen(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    if (magic != "P4" || width != cga_width || height != cga_height) return {};
    in.get(); // the single blank after the header
    std::vector<uint8_t> memory(cga_memory_size, 0);
    for (int y = 0; y < cga_height; ++y) {
        char row[cga_bytes_per_row];
        if (!in.read(row, sizeof row)) return {};
        for (int i = 0; i < cga_bytes_per_row; ++i)
            memory[cga_offset(i * 8, y)] = static_cast<uint8_t>(~row[i]);
    }
    return memory;
}

// Compares the screen with a golden PBM under the test data folder; with
// VARNOLO_UPDATE_GOLDEN set, writes the screen there instead. Returns a description of the
// first difference, or "" when they match.
inline std::string compare_with_golden(const std::string& name) {
    const std::string path = std::string(VARNOLO_TEST_DATA) + "/" + name;
    if (std::getenv("VARNOLO_UPDATE_GOLDEN")) {
        std::string error;
        if (!write_snapshot(path, cga_memory(), error)) return "cannot write golden: " + error;
        return "";
    }
    const std::vector<uint8_t> golden = read_pbm_screen(path);
    if (golden.empty()) return "no golden screen " + path;
    int differences = 0;
    std::ostringstream first;
    for (int y = 0; y < cga_height; ++y)
        for (int x = 0; x < cga_width; ++x)
            if (cga_pixel(golden.data(), x, y) != lit(x, y)) {
                if (differences++ == 0) first << "first at (" << x << ", " << y << ")";
            }
    if (differences == 0) return "";
    return std::to_string(differences) + " pixels differ from " + name + ", " + first.str();
}

// A fresh virtual machine in graphics mode, for tests that draw.
class graphics_screen : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_wiring wiring;
        wiring.virtual_time = true;
        machine_start(wiring);
        int driver = bgi_cga, mode = bgi_cga_hi;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(driver, bgi_cga);
    }
    void TearDown() override {
        closegraph();
        machine_shutdown();
    }
};

// A fresh virtual machine with the whole panel drawn and nothing playing.
class panel_screen : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_wiring wiring;
        wiring.virtual_time = true;
        machine_start(wiring);
        reset_program_globals();
        draw_panel();
    }
    void TearDown() override { machine_shutdown(); }
};
