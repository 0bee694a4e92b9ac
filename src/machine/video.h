// CGA video memory at B800:0000. In mode 6 (640x200, two colours) even rows start at offset 0,
// odd rows at 0x2000, 80 bytes a row, bit 7 of each byte the leftmost pixel.
#pragma once
#include <cstdint>

// The BIOS video modes (INT 10h AH=00h) the program uses.
constexpr uint8_t text_video_mode = 3;     // 80x25 text, the mode DOS starts in
constexpr uint8_t graphics_video_mode = 6; // 640x200, two colours

constexpr int cga_memory_size = 0x4000;
constexpr int cga_width = 640;
constexpr int cga_height = 200;
constexpr int cga_bytes_per_row = 80;
constexpr int cga_odd_bank = 0x2000;

uint8_t* cga_memory();

constexpr int cga_offset(int x, int y) {
    return (y & 1) * cga_odd_bank + (y >> 1) * cga_bytes_per_row + (x >> 3);
}
inline bool cga_pixel(const uint8_t* memory, int x, int y) {
    return (memory[cga_offset(x, y)] >> (7 - (x & 7))) & 1;
}
