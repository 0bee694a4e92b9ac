// The key script's names of keys.
#include "machine/key_codes.h"

// Turns a script's key name into its BIOS code by a case-sensitive search of a fixed table, then
// by the keyboard rows for single characters.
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
    // Table names all have two or more characters, so none hides a single one: "a" gives 0x1E61,
    // while "esc" or an empty name ends at 0.
    if (name.size() == 1) return key_code_for_char(name[0]);
    return 0;
}
