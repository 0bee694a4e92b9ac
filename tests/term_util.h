// For the terminal display's tests: the scales they use (every pixel across, a half and a third
// of the panel), and text as the terminal is sent it.
#pragma once
#include "host/screens/term_display.h"
#include <string>

constexpr term_scale full_scale{2, 1, 160, 50};
constexpr term_scale half_scale{4, 2, 80, 25};
constexpr term_scale third_scale{4, 3, 80, 17};

// Text in UTF-8.
inline std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
