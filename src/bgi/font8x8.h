// The graphics library's built-in 8x8 font: one byte a row, bit 7 the leftmost pixel.
#pragma once
#include <cstdint>

// The eight rows of character `code`; codes without a glyph are blank.
const uint8_t* font8x8_glyph(unsigned char code);
