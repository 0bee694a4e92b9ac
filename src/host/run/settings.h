// The player's settings: the VARNOLO_ variables and the command-line options, parsed into one
// record by a pure function that opens nothing. Options win over variables. The record says
// what the wire step opens.
#pragma once
#include "host/line/sound_file_kind.h"
#include "host/screens/listener.h"
#include "host/screens/term_display.h"
#include "host/screens/window_layout.h"
#include "host/songs/song_files.h"
#include "machine/machine.h"
#include <map>
#include <string>
#include <vector>

enum class run_action { play, help, version, list_devices };
enum class video_choice { none, sdl, term };
enum class priority_choice { normal, realtime };

// A setting's value and where it was said, for messages: "VARNOLO_COM1", "--com1", or empty
// when it is the default.
struct setting_value {
    std::string value;
    std::string where;
    std::string setting; // the setting's variable (else its option), said or not
    bool given() const { return !where.empty(); }
    // Where it was said, else the setting: what a message about it names.
    const std::string& named() const { return where.empty() ? setting : where; }
};

struct settings {
    run_action action = run_action::play;
    setting_value com[2]; // what COM1 and COM2 lead to: synth, wav:FILE, capture:FILE, null, a path
    setting_value soundfont; // empty: the system's General MIDI SoundFont
    video_choice video = video_choice::none;
    setting_value video_setting; // where video was chosen; not given when it is the default
    term_glyphs glyphs = term_glyphs::braille; // what the terminal panel draws with
    // Whether the terminal could show the panel in the window's stead, and if not why.
    bool terminal_can_show = false;
    std::string why_no_terminal_panel;
    window_scaling scaling = window_scaling::sharp;
    // A run in real time that shows no panel though nobody asked for none: the line that says
    // why, for standard error. Empty otherwise.
    std::string no_panel_line;
    bool virtual_time = false;
    uint32_t rtc_start_seconds = 12 * 3600;
    std::vector<key_script_item> script;
    setting_value keys; // the script as written
    setting_value snapshot;
    merge_choice merge = merge_choice::automatic;
    priority_choice priority = priority_choice::realtime; // tried in real time, where allowed
    // --render: one whole run in virtual time into this target (wav:FILE, capture:FILE), written
    // beside FILE and put in its place when the run ends well.
    std::string render_target;
    sound_file_kind render_kind = sound_file_kind::none; // -o -: the sound's format (none: by name)
    bool render_to_stdout = false;     // -o -: the render on standard output, the reports on error
    machine_time time_limit_units = 0; // virtual time: the run ends with status 3 there
    machine_time start_units = 0;      // each start of a song seeks there at once; 0: none
    setting_value max_time;
    int play_port = 0; // 0 for COM1, 1 for COM2: the port the program's PORT argument selects
    std::string program_name;       // argv[0], as the program sees it
    std::vector<std::string> songs; // the SONG arguments, folders and playlists as given
    std::string port;               // the PORT the program is given after each song; empty: none
    bool play = false;              // -p: each song starts at once, the next when it ends
    bool loop = false;              // the list again from the start, until stopped
    bool shuffle = false;           // each pass of the list in an order of its own
    bool shuffle_seeded = false;    // ... the same orders every time, from shuffle_seed
    uint64_t shuffle_seed = 0;
    bool terminal_keys = false; // keys from the terminal on standard input, if no window gives keys
    bool render_progress = false; // a render shows its progress line on standard error
    // The song image: the whole song up to largest_song_bytes, or a size of its own that cuts.
    int32_t image_bytes = largest_song_bytes;
    bool image_cuts = false;
    listener_settings listener; // speed, transpose, volume and the reset before each song
};

// Reads a whole file of text (a key script given as @FILE); false and the reason when it cannot.
bool read_script_file(const std::string& path, std::string& text, std::string& error);

// What the parse reads of the process: its variables, which standard streams are terminals,
// and the files a setting names for its value.
struct environment {
    std::map<std::string, std::string> variables;
    bool stdin_terminal = false;
    bool stdout_terminal = false;
    bool stderr_terminal = false;
    bool (*read_file)(const std::string& path, std::string& text,
                      std::string& error) = read_script_file;
};

struct settings_error {
    int status = 1;      // 1: a value that cannot be used; 2: a wrong command line
    std::string message; // one line, without the program's name
    bool hint = true;    // a wrong command line: the usage hint follows the line
};

bool parse_settings(const environment& env, const std::vector<std::string>& args, settings& out,
                    settings_error& error);
// The values a setting takes when it takes one of a few ("video": none, sdl, term); none else.
std::vector<std::string> setting_choices(const std::string& long_name);
environment process_environment();

// The --help text, and the line that follows a usage error.
std::string usage_text();
constexpr const char* usage_hint = "Try 'varnolo --help' for more information.";

// The listener's values as the options, the variables and the key script write them, each
// checked against its range: a speed as a factor (0.9) or a percentage (90%), 0.25 to 4; a
// transpose in semitones, -24 to 24; a volume in percent, 0 to 100. `range` names the range for
// the line that refuses a value.
bool parse_speed(const std::string& text, int& per_mille);
bool parse_transpose(const std::string& text, int& semitones);
bool parse_volume(const std::string& text, int& percent);
constexpr const char* speed_range = "a factor from 0.25 to 4, or 25% to 400%";
constexpr const char* transpose_range = "a whole number of semitones from -24 to 24";
constexpr const char* volume_range = "a percentage from 0 to 100";

// Parses a DURATION as the key script writes its waits (250ms, 5s, 2m), and also hours (1h).
bool parse_duration(const std::string& text, machine_time& units);
// A time in a song: a DURATION (90s), or M:SS or H:MM:SS (1:30).
bool parse_song_time(const std::string& text, machine_time& units);
