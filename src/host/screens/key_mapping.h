// Host key events as PC BIOS key codes (scan code high, character low, 0 for none): keys of
// the window by their USB HID usage, and bytes that a terminal sends in raw mode. The keyboard
// is taken as the US layout; a key the BIOS keyboard service would not hand on gives 0.
#pragma once
#include "host/screens/commands.h"
#include "machine/key_codes.h"
#include <cstddef>
#include <cstdint>

struct key_modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
};

// USB HID keyboard usages (the numbering SDL's scan codes follow) of the keys the player uses.
namespace hid {
constexpr uint16_t a = 0x04, i = 0x0C, n = 0x11, y = 0x1C, z = 0x1D;
constexpr uint16_t digit_1 = 0x1E, digit_0 = 0x27;
constexpr uint16_t enter = 0x28, escape = 0x29, backspace = 0x2A, tab = 0x2B, space = 0x2C;
constexpr uint16_t minus = 0x2D, slash = 0x38;
constexpr uint16_t f1 = 0x3A, f10 = 0x43, f11 = 0x44, f12 = 0x45;
constexpr uint16_t insert = 0x49, home = 0x4A, page_up = 0x4B, delete_key = 0x4C, end = 0x4D,
                   page_down = 0x4E, right = 0x4F, left = 0x50, down = 0x51, up = 0x52;
constexpr uint16_t keypad_slash = 0x54, keypad_enter = 0x58, keypad_1 = 0x59, keypad_0 = 0x62,
                   keypad_period = 0x63;
} // namespace hid

// The BIOS key code of a key press, or 0 when the key gives none (a modifier on its own, a
// key of the enhanced keyboard only).
uint16_t bios_key_for_usage(uint16_t usage, key_modifiers mods);

// A key script's setting (speed:0.9, transpose:-2, volume:80) as the code of the host item it
// is handed over as: a base and the value, above every key code the keyboard gives.
constexpr uint16_t host_code_speed = 0xD000;     // + per mille, 250 to 4000
constexpr uint16_t host_code_transpose = 0xE000; // + 24 + semitones
constexpr uint16_t host_code_volume = 0xE100;    // + percent

// The player's own keys (the command table's), taken from the window and the terminal before
// the program sees them.
inline bool is_player_key(uint16_t code) {
    return player_key(code) != nullptr;
}

// Decodes the first key in `count` bytes read from a terminal. Returns how many bytes it took
// (with `key` 0 for bytes that are no key), or 0 when the bytes may be the start of a longer
// sequence and `more_may_come`. A lone Escape is told from the start of a sequence only once
// no more bytes follow.
size_t decode_terminal_key(const uint8_t* bytes, size_t count, bool more_may_come, uint16_t& key);
