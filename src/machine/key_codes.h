// BIOS key codes as INT 16h returns them (scan code in the high byte, character in the low
// byte), and the key names of the key script.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

constexpr uint16_t key_f1 = 0x3B00;
constexpr uint16_t key_f2 = 0x3C00;
constexpr uint16_t key_f3 = 0x3D00;
constexpr uint16_t key_f4 = 0x3E00;
constexpr uint16_t key_f5 = 0x3F00;
constexpr uint16_t key_f6 = 0x4000;
constexpr uint16_t key_f7 = 0x4100;
constexpr uint16_t key_f8 = 0x4200;
constexpr uint16_t key_f9 = 0x4300;
constexpr uint16_t key_f10 = 0x4400;
constexpr uint16_t key_up = 0x4800;
constexpr uint16_t key_down = 0x5000;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint16_t key_tab = 0x0F09;
constexpr uint16_t key_shift_tab = 0x0F00;
constexpr uint16_t key_ctrl_i = 0x1709;
constexpr uint16_t key_enter = 0x1C0D;
constexpr uint16_t key_esc = 0x011B;
constexpr uint16_t key_space = 0x3920;
constexpr uint16_t key_backspace = 0x0E08;
constexpr uint16_t key_page_up = 0x4900;
constexpr uint16_t key_page_down = 0x5100;
constexpr uint16_t key_home = 0x4700;
constexpr uint16_t key_ctrl_left = 0x7300;
constexpr uint16_t key_ctrl_right = 0x7400;

// The code a US PC keyboard gives for a printable character (' ' to '~', shifted where the
// character needs Shift); 0 for any other character. The keys of each row from its first scan
// code on, unshifted and shifted characters alike.
struct key_row {
    uint8_t first_scan;
    const char* plain;
    const char* shifted;
};
constexpr key_row key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
// The character Shift gives on the key that types `c` unshifted; 0 where no key types it so.
constexpr char shifted_char(char c) {
    for (const key_row& row : key_rows)
        for (int i = 0; row.plain[i] != '\0'; ++i)
            if (row.plain[i] == c) return row.shifted[i];
    return 0;
}
constexpr uint16_t key_code_for_char(char c) {
    if (c == ' ') return key_space;
    if (c == '\0') return 0;
    for (const key_row& row : key_rows) {
        for (const char* set : {row.plain, row.shifted}) {
            for (int i = 0; set[i] != '\0'; ++i)
                if (set[i] == c)
                    return static_cast<uint16_t>((row.first_scan + i) << 8 |
                                                 static_cast<uint8_t>(c));
        }
    }
    return 0;
}

// The code of a key name of the script: F1 ... F10, Up, Down, Left, Right, Tab, ShiftTab,
// CtrlI, Enter, Esc, Space, or one printable character; 0 when the name is unknown.
uint16_t key_code_for_name(const std::string& name);
