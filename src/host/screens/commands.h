// The keyboard's commands, one row each: the program's keys (which the program acts on itself)
// and the player's own (taken before the program sees them), with every name a key has. The
// help, the terminal's status line, the key script's host items, the player-key test and the
// session's dispatch are all read from here; a test holds the manual page and the completion
// against it.
#pragma once
#include <cstdint>
#include <string>

// Who acts on a key: the program (it reads the BIOS code), the player (the session), the window
// (full screen) or the terminal's job control (Ctrl+Z).
enum class command_owner : uint8_t { program, player, window, terminal };

// What the player does for a key of its own.
enum class player_action : uint8_t {
    none,
    pause,
    next_song,
    previous_song,
    seek_back,
    seek_forward,
    seek_start,
    speed_down,
    speed_up,
    transpose_down,
    transpose_up,
    volume_down,
    volume_up
};

struct command_key {
    uint16_t code;        // the BIOS key code in the window and the terminal; 0: none
    const char* script;   // the key script's name of the player's item; nullptr: none
    const char* label;    // its name in ASCII: "Left"
    const char* glyph;    // where the terminal shows Unicode: "←"; nullptr: the label
    player_action action; // the player's keys: what it does
};

struct command_row {
    command_owner owner;
    command_key keys[2]; // the second of a pair (Left/Right); its label nullptr for none
    const char* status;  // the status line's word ("select"); nullptr: not shown there
    const char* help;    // what --help says after the keys ("select a strip"); nullptr: none
    bool with_songs;     // the status line shows it only with more than one song
};

extern const command_row commands[];
extern const int command_count;

// The player's key of a BIOS code, or nullptr: a key the program gets.
const command_key* player_key(uint16_t code);
// The player's key of a key script's name, or nullptr.
const command_key* player_key_named(const std::string& name);

// The keys as the status line lists them ("F10 play/stop  ←/→ select ..."), with arrows where
// the terminal shows Unicode; the song keys only with more than one song.
std::u32string command_status_keys(bool unicode, bool with_songs);
// The key script's names of the player's items: "Pause, PgUp and PgDn".
std::string command_script_names();
// The keys as --help lists them, one paragraph of lines of at most `width` characters.
std::string command_help(size_t width);
