// The key codes of a US PC keyboard for printable characters, and the key script's names.
#include "machine/key_codes.h"
#include <cstring>

// Scan codes of the keys in their rows, unshifted and shifted characters alike.
struct key_row {
    uint8_t first_scan;
    const char* plain;
    const char* shifted;
};
static constexpr key_row key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

uint16_t key_code_for_char(char c) {
    if (c == ' ') return key_space;
    if (c == '\0') return 0;
    for (const key_row& row : key_rows) {
        for (const char* set : {row.plain, row.shifted}) {
            if (const char* at = std::strchr(set, c))
                return static_cast<uint16_t>((row.first_scan + (at - set)) << 8 |
                                             static_cast<uint8_t>(c));
        }
    }
    return 0;
}

struct named_key {
    const char* name;
    uint16_t code;
};
static constexpr named_key named_keys[] = {
    {"F1", key_f1},        {"F2", key_f2},       {"F3", key_f3},   {"F4", key_f4},
    {"F5", key_f5},        {"F6", key_f6},       {"F7", key_f7},   {"F8", key_f8},
    {"F9", key_f9},        {"F10", key_f10},     {"Up", key_up},   {"Down", key_down},
    {"Left", key_left},    {"Right", key_right}, {"Tab", key_tab}, {"ShiftTab", key_shift_tab},
    {"CtrlI", key_ctrl_i}, {"Enter", key_enter}, {"Esc", key_esc}, {"Space", key_space},
};

uint16_t key_code_for_name(const std::string& name) {
    for (const named_key& key : named_keys)
        if (name == key.name) return key.code;
    if (name.size() == 1) return key_code_for_char(name[0]);
    return 0;
}
