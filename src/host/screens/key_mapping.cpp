// Key presses of the window and byte sequences of a terminal turned into the key codes a PC
// BIOS keyboard service returns for the same keys on a US keyboard.
#include "host/screens/key_mapping.h"
#include <iterator>

namespace {

// The main block, usages 0x04 to 0x38: scan code, character, shifted character. The keys are
// read off the US layout of the BIOS's key codes, in the order of their usages by the character
// each types unshifted; the keys that type no printable character are the BIOS's own codes.
struct main_key {
    // The scan code becomes the high byte of the key code; the character chosen from the two
    // fields below becomes the low byte.
    uint8_t scan;
    char plain;
    char shifted;
};
constexpr char main_usage_chars[] = "abcdefghijklmnopqrstuvwxyz1234567890\r\x1b\b\t -=[]\\\\;'`,./";
constexpr main_key main_key_typing(char plain) {
    for (uint16_t code : {key_enter, key_esc, key_backspace, key_tab, key_space})
        if (static_cast<char>(code & 0xFF) == plain)
            return {static_cast<uint8_t>(code >> 8), plain, code == key_tab ? '\0' : plain};
    return {static_cast<uint8_t>(key_code_for_char(plain) >> 8), plain, shifted_char(plain)};
}
struct main_key_table {
    main_key keys[sizeof main_usage_chars - 1];
    constexpr main_key_table() : keys{} {
        for (size_t i = 0; i + 1 < sizeof main_usage_chars; ++i)
            keys[i] = main_key_typing(main_usage_chars[i]);
    }
    constexpr const main_key& operator[](size_t i) const { return keys[i]; }
};
constexpr main_key_table main_keys;
constexpr uint16_t first_main_usage = hid::a;
constexpr uint16_t last_main_usage = hid::slash;
static_assert(std::size(main_keys.keys) == last_main_usage - first_main_usage + 1);

// Scan code 0x1E with 'a' gives 0x1E61. A key whose character is 0 still has a nonzero code
// through its scan code, so 0 stays free to mean no key.
constexpr uint16_t code(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>(scan << 8 | character);
}

// The caller must have checked that the usage lies in the table. Alt is tested before Ctrl and
// Ctrl before Shift, so with several held the first of these decides alone.
uint16_t main_block_key(uint16_t usage, key_modifiers mods) {
    const main_key& k = main_keys[usage - first_main_usage];
    const bool letter = usage < hid::digit_1;
    const bool digit = usage >= hid::digit_1 && usage <= hid::digit_0;
    if (mods.alt) {
        // Alt leaves a letter's scan code with character 0, Alt+A being 0x1E00, while Alt+Space
        // keeps its character and gives 0x3920.
        if (letter || usage == hid::space) return code(k.scan, usage == hid::space ? ' ' : 0);
        // The digit row gets scan codes of its own under Alt: Alt+1 is 0x7800 and Alt+0, nine
        // usages further on, is 0x8100. Minus and the key after it continue with 0x82 and 0x83.
        if (digit) return code(static_cast<uint8_t>(0x78 + (usage - hid::digit_1)), 0);
        if (usage == hid::minus) return code(0x82, 0);
        if (usage == hid::minus + 1) return code(0x83, 0);
        return 0;
    }
    if (mods.ctrl) {
        // Ctrl turns a letter into its control character: for C, 'c' - 'a' + 1 is 3, so the code
        // is 0x2E03.
        if (letter) return code(k.scan, static_cast<uint8_t>(k.plain - 'a' + 1));
        switch (k.plain) {
        // The character is NUL here, but the code is 0x0300 and so is still a key.
        case '2': return code(k.scan, 0x00);
        case '6': return code(k.scan, 0x1E);
        case '-': return code(k.scan, 0x1F);
        case '[': return code(k.scan, 0x1B);
        case ']': return code(k.scan, 0x1D);
        case '\\': return code(k.scan, 0x1C);
        case '\r': return code(k.scan, 0x0A);
        case 0x08: return code(k.scan, 0x7F);
        case 0x1B: return code(k.scan, 0x1B);
        case ' ': return code(k.scan, ' ');
        default: return 0;
        }
    }
    return code(k.scan, static_cast<uint8_t>(mods.shift ? k.shifted : k.plain));
}

// F1 to F10: plain, with Shift, with Ctrl, with Alt.
uint16_t function_key(int index, key_modifiers mods) {
    // Each base starts a run of ten scan codes, so `index` must be 0 to 9: Ctrl+F3 is 0x5E + 2,
    // code 0x6000. An index of 10 under Shift would already land on Ctrl+F1.
    const int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
    return code(static_cast<uint8_t>(base + index), 0);
}

// The cursor block and the keypad without Num Lock: scan code, and the scan code with Ctrl.
struct cursor_key {
    uint16_t usage;
    uint8_t scan;
    uint8_t ctrl_scan; // 0: none from the BIOS
};
constexpr cursor_key cursor_keys[] = {
    {hid::insert, 0x52, 0},     {hid::home, 0x47, 0x77}, {hid::page_up, 0x49, 0x84},
    {hid::delete_key, 0x53, 0}, {hid::end, 0x4F, 0x75},  {hid::page_down, 0x51, 0x76},
    {hid::right, 0x4D, 0x74},   {hid::left, 0x4B, 0x73}, {hid::down, 0x50, 0},
    {hid::up, 0x48, 0},
};

// Shift makes no difference to these keys, and Alt gives none. With Ctrl the key needs a second
// scan code in the table: Ctrl+Left is 0x7300, Ctrl+Up is 0.
uint16_t cursor_block_key(uint16_t usage, key_modifiers mods) {
    for (const auto& k : cursor_keys) {
        if (k.usage != usage) continue;
        if (mods.alt) return 0;
        if (mods.ctrl) return k.ctrl_scan ? code(k.ctrl_scan, 0) : 0;
        return code(k.scan, 0);
    }
    return 0;
}

// Keypad 1-9, 0 and the point: scan code, digit, and the cursor key it is without Num Lock.
struct keypad_key {
    uint8_t scan;
    char digit;
    // 0 for the 5 in the middle, which has no cursor key behind it.
    uint16_t cursor_usage;
};
// Indexed by usage minus hid::keypad_1, so the rows must keep the order of the usages 0x59 to
// 0x63, with 0 and the point after 9.
constexpr keypad_key keypad_keys[] = {
    {0x4F, '1', hid::end},
    {0x50, '2', hid::down},
    {0x51, '3', hid::page_down},
    {0x4B, '4', hid::left},
    {0x4C, '5', 0},
    {0x4D, '6', hid::right},
    {0x47, '7', hid::home},
    {0x48, '8', hid::up},
    {0x49, '9', hid::page_up},
    {0x52, '0', hid::insert},
    {0x53, '.', hid::delete_key},
};

// Takes usages from hid::keypad_slash to hid::keypad_period. The switch deals with the five keys
// that Num Lock does not change, which leaves the eleven of the table for the index below it.
uint16_t keypad_key_code(uint16_t usage, key_modifiers mods) {
    switch (usage) {
    case hid::keypad_slash: return mods.alt || mods.ctrl ? 0 : code(0x35, '/');
    case hid::keypad_slash + 1: return mods.alt || mods.ctrl ? 0 : code(0x37, '*');
    case hid::keypad_slash + 2: return mods.alt || mods.ctrl ? 0 : code(0x4A, '-');
    case hid::keypad_slash + 3: return mods.alt || mods.ctrl ? 0 : code(0x4E, '+');
    case hid::keypad_enter: return mods.alt ? 0 : code(0x1C, mods.ctrl ? 0x0A : '\r');
    default: break;
    }
    const keypad_key& k = keypad_keys[usage - hid::keypad_1];
    // Shift inverts Num Lock on the keypad.
    if (mods.num_lock != mods.shift && !mods.ctrl && !mods.alt)
        return code(k.scan, static_cast<uint8_t>(k.digit));
    // Without Num Lock the middle key still gives a code, 0x4C00, but none with Ctrl or Alt.
    if (k.cursor_usage == 0) return mods.ctrl || mods.alt ? 0 : code(k.scan, 0);
    // Shift has already been spent on the Num Lock choice, so the key goes on as a cursor key
    // without it. Ctrl and Alt are kept: Ctrl with keypad 7 becomes Ctrl+Home, 0x7700.
    key_modifiers cursor = mods;
    cursor.shift = false;
    return cursor_block_key(k.cursor_usage, cursor);
}

// A usage and the Shift state that type this character on the main block, 0 when none does.
uint16_t usage_for_character(char c, bool& shift) {
    // The lowest matching usage wins, so a backslash comes back as the first of its two keys.
    // `shift` is written only when a key is found.
    for (uint16_t usage = first_main_usage; usage <= last_main_usage; ++usage) {
        const main_key& k = main_keys[usage - first_main_usage];
        if (k.plain == c || k.shifted == c) {
            // A character that is the same with and without Shift, such as Space, counts as
            // unshifted. '!' gives the usage of 1 with `shift` set.
            shift = k.plain != c;
            return usage;
        }
    }
    return 0;
}

// Modifier parameter of an xterm sequence (2: Shift, 3: Alt, 5: Ctrl, ...).
key_modifiers xterm_modifiers(int parameter) {
    key_modifiers mods;
    if (parameter > 1) {
        // The parameter is one more than a bit set: 6 gives 5, which is Shift and Ctrl. An absent
        // parameter arrives as 0 and, like 1, means no modifier.
        const int bits = parameter - 1;
        mods.shift = bits & 1;
        mods.alt = bits & 2;
        mods.ctrl = bits & 4;
    }
    return mods;
}

// The key of CSI's final byte (with ~, its first parameter), 0 when unknown.
uint16_t csi_usage(uint8_t final_byte, int first) {
    switch (final_byte) {
    case 'A': return hid::up;
    case 'B': return hid::down;
    case 'C': return hid::right;
    case 'D': return hid::left;
    case 'H': return hid::home;
    case 'F': return hid::end;
    case 'P': return hid::f1;
    case 'Q': return hid::f1 + 1;
    case 'R': return hid::f1 + 2;
    case 'S': return hid::f1 + 3;
    case '~': break;
    default: return 0;
    }
    switch (first) {
    case 1:
    case 7: return hid::home;
    case 2: return hid::insert;
    case 3: return hid::delete_key;
    case 4:
    case 8: return hid::end;
    case 5: return hid::page_up;
    case 6: return hid::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    // The numbers have gaps at 16 and 22, hence the separate runs: 11 to 15 are F1 to F5, 17 to 21
    // are F6 to F10.
    case 15: return static_cast<uint16_t>(hid::f1 + first - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint16_t>(hid::f1 + 5 + first - 17);
    case 23: return hid::f11;
    case 24: return hid::f12;
    default: return 0;
    }
}

// Length of the UTF-8 character that starts with this byte.
size_t utf8_length(uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

uint16_t plain_byte_key(uint8_t b) {
    switch (b) {
    case 0x09: return code(0x0F, 0x09);
    case 0x0D: return code(0x1C, 0x0D);
    case 0x0A: return code(0x1C, 0x0A);
    case 0x08:
    case 0x7F: return code(0x0E, 0x08);
    case 0x00: return code(0x03, 0x00);
    case 0x1C: return code(0x2B, 0x1C);
    case 0x1D: return code(0x1B, 0x1D);
    case 0x1E: return code(0x07, 0x1E);
    case 0x1F: return code(0x0C, 0x1F);
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) {
        key_modifiers ctrl;
        ctrl.ctrl = true;
        // Byte 0x03 becomes usage 0x06, the C key, and with Ctrl the code 0x2E03, the same as the
        // window gives.
        return bios_key_for_usage(static_cast<uint16_t>(hid::a + b - 1), ctrl);
    }
    bool shift = false;
    const uint16_t usage = b < 0x80 ? usage_for_character(static_cast<char>(b), shift) : 0;
    if (usage == 0) return 0;
    key_modifiers mods;
    mods.shift = shift;
    return bios_key_for_usage(usage, mods);
}

} // namespace

// Sends the usage to the helper for its block, and these range checks are what keep the helpers'
// table indexes in bounds. Usages between the blocks, and F11 and F12, fall through to 0.
uint16_t bios_key_for_usage(uint16_t usage, key_modifiers mods) {
    if (usage >= first_main_usage && usage <= last_main_usage) {
        if (usage == hid::tab && (mods.ctrl || mods.alt)) return 0;
        if (usage == hid::escape && mods.alt) return 0;
        if ((usage == hid::enter || usage == hid::backspace) && mods.alt) return 0;
        return main_block_key(usage, mods);
    }
    if (usage >= hid::f1 && usage <= hid::f10) return function_key(usage - hid::f1, mods);
    if (usage >= hid::insert && usage <= hid::up) return cursor_block_key(usage, mods);
    if (usage >= hid::keypad_slash && usage <= hid::keypad_period)
        return keypad_key_code(usage, mods);
    return 0;
}

size_t decode_terminal_key(const uint8_t* bytes, size_t count, bool more_may_come, uint16_t& key) {
    key = 0;
    if (count == 0) return 0;
    const uint8_t first = bytes[0];
    if (first >= 0x80) {
        // A character outside ASCII is consumed whole with no key, so its later bytes are not
        // taken for input of their own. If it is cut short and nothing more will come, what there
        // is of it is consumed.
        const size_t length = utf8_length(first);
        if (count < length && more_may_come) return 0;
        return length < count ? length : count;
    }
    if (first != 0x1B) {
        key = plain_byte_key(first);
        return 1;
    }
    const uint16_t escape = code(0x01, 0x1B);
    if (count == 1) {
        if (more_may_come) return 0;
        key = escape;
        return 1;
    }
    const uint8_t second = bytes[1];
    if (second == 'O') { // SS3: application cursor keys, F1-F4, keypad Enter
        if (count < 3) {
            if (more_may_come) return 0;
            // With nothing after it, ESC O can only be Alt+O, so both bytes are taken.
            key = code(0x18, 0); // Alt+O
            return 2;
        }
        uint16_t usage = 0;
        switch (bytes[2]) {
        case 'M': usage = hid::keypad_enter; break;
        default: usage = csi_usage(bytes[2], 0); break;
        }
        key = usage ? bios_key_for_usage(usage, {}) : 0;
        return 3;
    }
    if (second == '[') {                     // CSI: parameters, then a final byte
        // This has to come before the general loop, where the second '[' would count as a final
        // byte and the letter after it would be left over as typed text. ESC [ [ C is F3.
        if (count >= 3 && bytes[2] == '[') { // the Linux console's F1-F5
            if (count < 4) {
                if (more_may_come) return 0;
                key = escape;
                return 1;
            }
            const uint8_t f = bytes[3];
            key = f >= 'A' && f <= 'E' ? bios_key_for_usage(uint16_t(hid::f1 + f - 'A'), {}) : 0;
            return 4;
        }
        // The first parameter selects the key when the final byte is ~, the second holds the
        // modifiers. ESC [ 1 ; 5 C gives 1 and 5, so Right with Ctrl, 0x7400.
        int parameters[2] = {0, 0};
        int which = 0;
        for (size_t n = 2; n < count; ++n) {
            const uint8_t b = bytes[n];
            if (b >= '0' && b <= '9') {
                // The limit keeps a long run of digits from overflowing: a value stops growing at
                // 9999 at most. Further digits, and parameters after the second, are consumed
                // without effect.
                if (which < 2 && parameters[which] < 1000)
                    parameters[which] = parameters[which] * 10 + (b - '0');
            } else if (b == ';') {
                ++which;
            } else if (b >= 0x40 && b <= 0x7E) {
                if (b == 'Z') {
                    key = code(0x0F, 0x00); // Shift+Tab
                    return n + 1;
                }
                const uint16_t usage = csi_usage(b, parameters[0]);
                // An unknown sequence gives no key but is still consumed up to its final byte, so
                // none of it reaches the program as typed characters.
                key = usage ? bios_key_for_usage(usage, xterm_modifiers(parameters[1])) : 0;
                return n + 1;
            } else if (b < 0x20 || b > 0x3F) {
                // Not a sequence after all: the Escape key, then these bytes as typed.
                key = escape;
                return 1;
            }
        }
        if (more_may_come) return 0;
        // No final byte came, so only the Escape is taken, and the next calls decode the rest as
        // typed characters.
        key = escape;
        return 1;
    }
    // The first Escape stands alone; the second is left in place because it may begin a sequence
    // of its own, such as a cursor key.
    if (second == 0x1B) {
        key = escape;
        return 1;
    }
    // Escape before a character: the terminal's way of sending Alt with it.
    bool shift = false;
    const uint16_t usage =
        second < 0x80 ? usage_for_character(static_cast<char>(second), shift) : 0;
    key_modifiers alt;
    alt.alt = true;
    alt.shift = shift;
    // ESC x becomes Alt+X, 0x2D00. A character without an Alt code gives 0, and both bytes are
    // consumed all the same.
    key = usage ? bios_key_for_usage(usage, alt) : 0;
    return 2;
}
