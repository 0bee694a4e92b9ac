// The table of the keyboard's commands, and the texts made from it.
#include "host/screens/commands.h"
#include "machine/key_codes.h"
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Builds a key that the player does not act on: it has no script name and its action is none, so
// player_key_named cannot find it. A key given no glyph is shown by its label in both forms of the
// status line.
constexpr command_key key(uint16_t code, const char* label, const char* glyph = nullptr) {
    return {code, nullptr, label, glyph, player_action::none};
}
constexpr command_key host(uint16_t code, const char* script, const char* label,
                           player_action action) {
    return {code, script, label, nullptr, action};
}
// Fills the second place of a row with one key. Its null label and script are what the loops below
// test to skip it.
constexpr command_key none{};

} // namespace

// In the order the help and the status line list them.
const command_row commands[] = {
    {command_owner::program, {key(key_f10, "F10"), none}, "play/stop", "play/stop", false},
    {command_owner::program,
     {key(key_left, "Left", "←"), key(key_right, "Right", "→")},
     "select",
     "select a strip",
     false},
    {command_owner::program, {key(key_tab, "Tab"), none}, "mute", "mute", false},
    {command_owner::program,
     {key(key_up, "Up", "↑"), key(key_down, "Down", "↓")},
     "fader",
     "fader",
     false},
    {command_owner::program, {key(key_f1, "F1"), none}, "about", "about", false},
    {command_owner::program, {key(key_f9, "F9"), none}, "quit", "then y quit", false},
    {command_owner::player,
     {host(key_space, "Pause", "Space", player_action::pause), none},
     "pause",
     "pause",
     false},
    {command_owner::player,
     {host(key_page_up, "PgUp", "PgUp", player_action::previous_song),
      host(key_page_down, "PgDn", "PgDn", player_action::next_song)},
     "song",
     "previous/next song",
     true},
    {command_owner::player,
     {host(key_ctrl_left, nullptr, "Ctrl+Left", player_action::seek_back),
      host(key_ctrl_right, nullptr, "Ctrl+Right", player_action::seek_forward)},
     nullptr,
     "back/forward 10 s",
     false},
    {command_owner::player,
     {host(key_home, nullptr, "Home", player_action::seek_start), none},
     nullptr,
     "to the song's start",
     false},
    // The listener's: keys the program never uses. Not on the status line, which shows the
    // settings themselves once they are changed.
    {command_owner::player,
     {host(key_code_for_char('['), nullptr, "[", player_action::speed_down),
      host(key_code_for_char(']'), nullptr, "]", player_action::speed_up)},
     nullptr,
     "slower/faster",
     false},
    {command_owner::player,
     {host(key_code_for_char('-'), nullptr, "-", player_action::transpose_down),
      host(key_code_for_char('='), nullptr, "=", player_action::transpose_up)},
     nullptr,
     "transpose down/up",
     false},
    {command_owner::player,
     {host(key_code_for_char('9'), nullptr, "9", player_action::volume_down),
      host(key_code_for_char('0'), nullptr, "0", player_action::volume_up)},
     nullptr,
     "volume down/up",
     false},
    {command_owner::window, {key(0, "F11"), key(0, "Alt+Enter")}, nullptr, nullptr, false},
    {command_owner::terminal, {key(0, "Ctrl+Z"), none}, nullptr, nullptr, false},
};
const int command_count = static_cast<int>(sizeof commands / sizeof commands[0]);

const command_key* player_key(uint16_t code) {
    // 0 means no key code in the table, and decode_terminal_key also gives 0 for bytes that map to
    // no key.
    if (code == 0) return nullptr;
    for (const command_row& row : commands)
        for (const command_key& k : row.keys)
            if (row.owner == command_owner::player && k.label && k.code == code) return &k;
    return nullptr;
}

// The match is exact, case included: "Pause" is found, "pause" is not. Keys with a null script,
// such as Ctrl+Left, cannot be named, and that test must come first because a std::string may not
// be compared with a null pointer.
const command_key* player_key_named(const std::string& name) {
    for (const command_row& row : commands)
        for (const command_key& k : row.keys)
            if (row.owner == command_owner::player && k.script && name == k.script) return &k;
    return nullptr;
}

namespace {

// "Left/Right", in the status line's glyphs or in ASCII.
std::string keys_text(const command_row& row, bool unicode) {
    std::string text;
    for (const command_key& k : row.keys) {
        if (!k.label) continue;
        if (!text.empty()) text += "/";
        text += unicode && k.glyph ? k.glyph : k.label;
    }
    return text;
}

// Turns UTF-8 into one element per character, so an arrow counts as one and not as three bytes. It
// does not validate; the input is the table's own text.
std::u32string decode(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The shift leaves just the payload bits of the lead byte. For "←" (E2 86 90), extra is 2
        // and the mask 0x0F, giving 2; the two following bytes add six bits each: 0x86, then
        // 0x2190.
        char32_t c = extra ? b & (0x3F >> extra) : b;
        for (int n = 1; n <= extra && i + n < utf8.size(); ++n)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + n]) & 0x3F);
        out += c;
        i += size_t(extra) + 1;
    }
    return out;
}

} // namespace

std::u32string command_status_keys(bool unicode, bool with_songs) {
    std::string text;
    for (const command_row& row : commands) {
        // A null status must be skipped here, since it is appended as a string below.
        if (!row.status || (row.with_songs && !with_songs)) continue;
        if (!text.empty()) text += "  ";
        text += keys_text(row, unicode) + " " + row.status;
    }
    return decode(text);
}

// Works in two passes: first the whole paragraph as a list of words, then the filling of lines.
// Width is counted in bytes, which equals characters because the keys are asked for in ASCII and
// the help texts are ASCII too.
std::string command_help(size_t width) {
    std::vector<std::string> words = {"Keys:"};
    command_owner last = command_owner::program;
    for (const command_row& row : commands) {
        if (!row.help) continue;
        // Punctuation is joined to the previous word, so a line never starts with it. The size
        // test keeps a comma from following "Keys:".
        if (words.size() > 1) words.back().append(row.owner != last ? ";" : ",");
        // The heading's words are fixed, and any change of owner brings them in. That suits the
        // table because the window and terminal rows have no help and are skipped above.
        if (row.owner != last) {
            words.push_back("the");
            words.push_back("player's");
            words.push_back("own:");
        }
        words.push_back(keys_text(row, false));
        for (size_t at = 0, end; at != std::string::npos; at = end) {
            end = std::string_view(row.help).find(' ', at);
            words.emplace_back(row.help + at,
                               end == std::string::npos ? std::strlen(row.help + at) : end - at);
            // Steps over the blank: "then y quit" is cut at 0, 5 and 7. At the last word end stays
            // npos, which stops the loop; incrementing it would wrap to 0 and start over.
            if (end != std::string::npos) ++end;
        }
        last = row.owner;
    }
    words.back().append(".");
    // Broken at blanks into lines of at most `width`.
    std::string text;
    size_t line = 0;
    for (const std::string& word : words) {
        // The 1 is the blank before the word. With width 10, "Keys: F10" takes 5 + 1 + 3 = 9 and
        // fits, then "play/stop," starts a new line. A word longer than width gets a line to
        // itself, uncut.
        if (line > 0 && line + 1 + word.size() > width) {
            text.append("\n");
            line = 0;
        } else if (line > 0) {
            text.append(" ");
            ++line;
        }
        text.append(word);
        line += word.size();
    }
    text.append("\n");
    return text;
}

// Holds back the latest name until another follows, so the final one can be joined with "and".
// After PgDn is read, names is "Pause, PgUp" and last is "PgDn".
std::string command_script_names() {
    std::string names, last;
    for (const command_row& row : commands)
        for (const command_key& k : row.keys) {
            if (!k.script) continue;
            if (!last.empty()) names += names.empty() ? last : ", " + last;
            last = k.script;
        }
    // A single name is returned alone, without "and"; with no names the result is empty.
    return names.empty() ? last : names + " and " + last;
}
