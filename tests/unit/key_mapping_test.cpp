// The window's and the terminal's keys as BIOS key codes.
#include "host/screens/key_mapping.h"
#include "machine/key_codes.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// The flags are positional, in the order Shift, Ctrl, Alt, Num Lock, so with(false, false, true)
// is Alt alone and with(false, false, false, true) is Num Lock alone. Swapping two parameters
// would still compile and silently change what the tables below ask for.
key_modifiers with(bool shift, bool ctrl = false, bool alt = false, bool num_lock = false) {
    key_modifiers mods;
    mods.shift = shift;
    mods.ctrl = ctrl;
    mods.alt = alt;
    mods.num_lock = num_lock;
    return mods;
}

struct usage_case {
    const char* name;
    uint16_t usage;
    key_modifiers mods;
    // The high byte is the scan code and the low byte the character: 0x1E61 is key 0x1E giving 'a'
    // (0x61). A low byte of 0 marks a key without a character, and a whole code of 0 means the
    // press gives no key.
    uint16_t expected;
};

// Rows differing only in modifiers pin down which byte changes: Shift turns 0x1E61 into 0x1E41,
// while Tab (0x0F09) and Ctrl+I (0x1709) share a character and differ only by scan code. Offsets
// such as f1 + 8 for F9 rely on consecutive usages.
TEST(WindowKeys, GiveTheBiosCodesOfAPcKeyboard) {
    const key_modifiers none{};
    const usage_case cases[] = {
        {"F1", hid::f1, none, 0x3B00},
        {"F9", hid::f1 + 8, none, 0x4300},
        {"F10", hid::f10, none, 0x4400},
        {"Shift+F1", hid::f1, with(true), 0x5400},
        {"Ctrl+F10", hid::f10, with(false, true), 0x6700},
        {"Alt+F9", hid::f1 + 8, with(false, false, true), 0x7000},
        {"Up", hid::up, none, 0x4800},
        {"Down", hid::down, none, 0x5000},
        {"Left", hid::left, none, 0x4B00},
        {"Right", hid::right, none, 0x4D00},
        {"Shift+Up", hid::up, with(true), 0x4800},
        {"Ctrl+Left", hid::left, with(false, true), 0x7300},
        {"Home", hid::home, none, 0x4700},
        {"Delete", hid::delete_key, none, 0x5300},
        {"Tab", hid::tab, none, 0x0F09},
        {"Shift+Tab", hid::tab, with(true), 0x0F00},
        {"Ctrl+I", hid::i, with(false, true), 0x1709},
        {"Enter", hid::enter, none, 0x1C0D},
        {"Ctrl+Enter", hid::enter, with(false, true), 0x1C0A},
        {"keypad Enter", hid::keypad_enter, none, 0x1C0D},
        {"Escape", hid::escape, none, 0x011B},
        {"Backspace", hid::backspace, none, 0x0E08},
        {"Space", hid::space, none, 0x3920},
        {"a", hid::a, none, 0x1E61},
        {"A", hid::a, with(true), 0x1E41},
        {"y", hid::y, none, 0x1579},
        {"Y", hid::y, with(true), 0x1559},
        {"n", hid::n, none, 0x316E},
        {"z", hid::z, none, 0x2C7A},
        {"Ctrl+A", hid::a, with(false, true), 0x1E01},
        {"Alt+Y", hid::y, with(false, false, true), 0x1500},
        {"1", hid::digit_1, none, 0x0231},
        {"!", hid::digit_1, with(true), 0x0221},
        {"0", hid::digit_0, none, 0x0B30},
        {"Alt+1", hid::digit_1, with(false, false, true), 0x7800},
        {"-", hid::minus, none, 0x0C2D},
        {"?", hid::slash, with(true), 0x353F},
        {"keypad 8 with Num Lock", hid::keypad_1 + 7, with(false, false, false, true), 0x4838},
        {"keypad 8 without Num Lock", hid::keypad_1 + 7, none, 0x4800},
        {"keypad 0 with Num Lock", hid::keypad_0, with(false, false, false, true), 0x5230},
        {"keypad point without Num Lock", hid::keypad_period, none, 0x5300},
        {"F11, enhanced keyboard only", hid::f11, none, 0},
        {"Ctrl+Tab, enhanced keyboard only", hid::tab, with(false, true), 0},
        {"left Shift alone", 0xE1, none, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bios_key_for_usage(c.usage, c.mods), c.expected) << c.name;
}

TEST(WindowKeys, EveryLetterAndDigitGivesItsCharacter) {
    for (uint16_t u = hid::a; u <= hid::z; ++u) {
        const uint16_t code = bios_key_for_usage(u, {});
        EXPECT_EQ(code & 0xFF, 'a' + (u - hid::a)) << u;
        // The check above masks off the scan code, so a bare character with no key behind it would
        // pass without this one.
        EXPECT_NE(code >> 8, 0) << u;
    }
    // The digits run 1 to 9 and then 0, with scan codes from 2. For 1 the offset 0 gives 0x0231;
    // for 0 the offset 9 gives 0x0B30, and its character needs its own case because '1' + 9 is
    // ':'.
    for (uint16_t u = hid::digit_1; u <= hid::digit_0; ++u)
        EXPECT_EQ(bios_key_for_usage(u, {}),
                  ((u - hid::digit_1 + 2) << 8) |
                      (u == hid::digit_0 ? '0' : '1' + (u - hid::digit_1)));
}

// A character typed at the terminal gives the code the key script gives for it.
TEST(TerminalKeys, PrintableCharactersAgreeWithTheKeyScript) {
    for (int c = ' '; c <= '~'; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        // Cleared on each pass, so a code left from the previous character cannot satisfy the
        // checks.
        uint16_t key = 0;
        EXPECT_EQ(decode_terminal_key(&byte, 1, true, key), 1u) << c;
        EXPECT_EQ(key, key_code_for_char(static_cast<char>(c))) << char(c);
        // Two zeros would agree in the comparison above, so the code must also be a real one.
        EXPECT_NE(key, 0) << char(c);
    }
}

struct terminal_case {
    const char* name;
    // Built from a literal, so the size leaves out the terminating zero and a row cannot contain a
    // zero byte.
    std::string bytes;
    uint16_t expected;
    // Bytes consumed, which can be fewer than were given: "yn" uses 1 and leaves the n for the
    // next call.
    size_t used;
};

TEST(TerminalKeys, SequencesGiveTheBiosCodes) {
    // The number after the semicolon is one plus the modifier bits: 2 is Shift, 5 is Ctrl. An
    // expected code of 0 with a nonzero count means the input is swallowed without a key, so its
    // tail is not read as typed characters.
    const terminal_case cases[] = {
        {"Up", "\x1b[A", 0x4800, 3},
        {"Down", "\x1b[B", 0x5000, 3},
        {"Right", "\x1b[C", 0x4D00, 3},
        {"Left", "\x1b[D", 0x4B00, 3},
        {"Up in application mode", "\x1bOA", 0x4800, 3},
        {"F1", "\x1bOP", 0x3B00, 3},
        {"F4", "\x1bOS", 0x3E00, 3},
        {"F1 on the Linux console", "\x1b[[A", 0x3B00, 4},
        {"F5", "\x1b[15~", 0x3F00, 5},
        {"F6", "\x1b[17~", 0x4000, 5},
        {"F9", "\x1b[20~", 0x4300, 5},
        {"F10", "\x1b[21~", 0x4400, 5},
        {"Shift+F10", "\x1b[21;2~", 0x5D00, 7},
        {"Ctrl+Right", "\x1b[1;5C", 0x7400, 6},
        {"Shift+Tab", "\x1b[Z", 0x0F00, 3},
        {"Delete", "\x1b[3~", 0x5300, 4},
        {"Tab", "\t", 0x0F09, 1},
        {"Enter", "\r", 0x1C0D, 1},
        {"Backspace", "\x7f", 0x0E08, 1},
        {"Space", " ", 0x3920, 1},
        {"y", "y", 0x1579, 1},
        {"Y", "Y", 0x1559, 1},
        {"Ctrl+A", "\x01", 0x1E01, 1},
        {"Alt+y", "\x1by", 0x1500, 2},
        {"one key of two", "yn", 0x1579, 1},
        {"unknown sequence taken whole", "\x1b[99~", 0, 5},
        {"a character beyond ASCII taken whole", "\xc3\xa9", 0, 2},
        {"Escape before Escape", "\x1b\x1b", 0x011B, 1},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so the rows expecting 0 prove that the decoder wrote
        // it.
        uint16_t key = 0xFFFF;
        const size_t used = decode_terminal_key(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                c.bytes.size(), true, key);
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_EQ(key, c.expected) << c.name;
    }
}

TEST(TerminalKeys, ALoneEscapeWaitsForWhatFollows) {
    const uint8_t escape[] = {0x1b};
    uint16_t key = 0;
    // An escape byte may be the Escape key or the start of a sequence. While more may come, the
    // result 0 consumes nothing, and the same byte is offered again below with the flag false to
    // settle it.
    EXPECT_EQ(decode_terminal_key(escape, 1, true, key), 0u);
    EXPECT_EQ(decode_terminal_key(escape, 1, false, key), 1u);
    EXPECT_EQ(key, 0x011B);
    // A sequence cut short is waited for, then taken as Escape and what was typed after it.
    const uint8_t partial[] = {0x1b, '[', '2'};
    EXPECT_EQ(decode_terminal_key(partial, 3, true, key), 0u);
    // Just the escape byte is consumed, so '[' and '2' remain for later calls.
    EXPECT_EQ(decode_terminal_key(partial, 3, false, key), 1u);
    EXPECT_EQ(key, 0x011B);
}

} // namespace
