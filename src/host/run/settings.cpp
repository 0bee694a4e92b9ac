// The settings parse: the command line in getopt style (short options, long options with = or
// a separate value, -- to end them, options anywhere before it) and the VARNOLO_ variables,
// into one record. One table of the settings makes the options, the lookup and the help.
// Nothing is opened but a key script's file (@FILE); every value is checked here.
#include "host/run/settings.h"
#include "host/line/backends.h"
#include "host/line/sound_file_kind.h"
#include "host/process/whole_file.h"
#include "host/run/key_script.h"
#include "host/screens/commands.h"
#include "host/screens/snapshot.h"
#include "shell/port_selector.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace {

// What each setting was said to be, before any check: its option if given (the last one
// wins), else its variable, else nothing.
struct unchecked_settings {
    setting_value help, version, list_devices;
    setting_value device, com1, com2, soundfont, video, scale, clock, rtc, keys, snapshot, merge,
        priority;
    setting_value render, format, max_time, play, port, loop, shuffle, start;
    setting_value image, speed, transpose, volume, reset, reset_wait;
};

// A flag takes no value; a value is given with = or as the next word; an optional value only
// with = (--shuffle, --shuffle=SEED).
enum class setting_kind { flag, value, optional_value };

// One setting: its option, its variable, its kind, its help, and the field of what was said
// that it fills. The option table, the lookup and the help are made from these rows.
struct setting_row {
    const char* long_name;  // --long-name
    char short_name;        // -c; 0 for none
    const char* variable;   // nullptr: an option only
    setting_kind kind;      // a flag takes no value
    const char* value_name; // a value: what the help calls it (TARGET, FILE)
    const char* flag_value; // a flag with a variable: the variable's value the flag stands for
                            // (two flags may stand for two values of one variable)
    const char* help;       // a '\n' goes on under the help's column
    setting_value unchecked_settings::*said;
    const char* const* choices = nullptr; // a value of a few: them, ended by nullptr
};

// The values of the settings that take one of a few, in the order of their enums.
constexpr const char* video_choices[] = {"none", "sdl", "term", nullptr};
constexpr const char* scale_choices[] = {"sharp", "integer", nullptr};
constexpr const char* clock_choices[] = {"real", "virtual", nullptr};
constexpr const char* merge_choices[] = {"auto", "1", "0", nullptr};
constexpr const char* priority_choices[] = {"normal", "realtime", nullptr};
constexpr const char* port_choices[] = {"1", "2", nullptr};
constexpr const char* reset_choices[] = {"none", "gm", "gs", "xg", nullptr};

constexpr setting_row value_row(const char* long_name, char short_name, const char* variable,
                                const char* value_name, const char* help,
                                setting_value unchecked_settings::*said,
                                const char* const* choices = nullptr) {
    return {long_name, short_name, variable, setting_kind::value, value_name, nullptr,
            help,      said,       choices};
}

constexpr setting_row optional_value_row(const char* long_name, const char* value_name,
                                         const char* help,
                                         setting_value unchecked_settings::*said) {
    return {long_name, 0, nullptr, setting_kind::optional_value, value_name, nullptr, help, said};
}

constexpr setting_row flag_row(const char* long_name, char short_name, const char* variable,
                               const char* flag_value, const char* help,
                               setting_value unchecked_settings::*said,
                               const char* const* choices = nullptr) {
    return {long_name, short_name, variable, setting_kind::flag, nullptr, flag_value,
            help,      said,       choices};
}

// In the order the help lists them.
constexpr setting_row rows[] = {
    value_row("device", 'd', nullptr, "TARGET", "what the port the song plays through leads to",
              &unchecked_settings::device),
    value_row("com1", 0, "VARNOLO_COM1", "TARGET", "what the first serial port leads to",
              &unchecked_settings::com1),
    value_row("com2", 0, "VARNOLO_COM2", "TARGET", "what the second serial port leads to",
              &unchecked_settings::com2),
    value_row("soundfont", 0, "VARNOLO_SOUNDFONT", "FILE", "the built-in instrument's SoundFont",
              &unchecked_settings::soundfont),
    value_row("video", 0, "VARNOLO_VIDEO", "KIND", "sdl (a window), term (the terminal) or none",
              &unchecked_settings::video, video_choices),
    value_row("scale", 0, "VARNOLO_SCALE", "S", "the window: sharp (default) or integer",
              &unchecked_settings::scale, scale_choices),
    flag_row("virtual", 0, "VARNOLO_CLOCK", "virtual",
             "run on virtual time: no waiting, same result every run", &unchecked_settings::clock,
             clock_choices),
    value_row("rtc", 0, "VARNOLO_RTC", "HH:MM:SS", "virtual time: the clock of the day at start",
              &unchecked_settings::rtc),
    value_row("keys", 0, "VARNOLO_KEYS", "SCRIPT", "keys typed by a script before the keyboard",
              &unchecked_settings::keys),
    value_row("snapshot", 0, "VARNOLO_SNAPSHOT", "FILE", "write the last screen to a .png or .pbm",
              &unchecked_settings::snapshot),
    flag_row("merge", 0, "VARNOLO_MERGE", "1",
             "play every track of each format 1 song (by default, auto:\n"
             "of one whose first track holds no note)",
             &unchecked_settings::merge, merge_choices),
    flag_row("no-merge", 0, "VARNOLO_MERGE", "0", "play only the first track of a format 1 song",
             &unchecked_settings::merge),
    value_row("priority", 0, "VARNOLO_PRIORITY", "P",
              "realtime (the default: where allowed) or normal", &unchecked_settings::priority,
              priority_choices),
    value_row("render", 'o', nullptr, "FILE",
              "play the songs at once into FILE, one after another, then\n"
              "quit: the sound for .wav, .flac, .ogg, .aiff; a capture of\n"
              "the line for .txt, .log or capture:FILE; -: standard\n"
              "output (the reports then on standard error)",
              &unchecked_settings::render),
    value_row("format", 0, nullptr, "FORMAT",
              "what -o - writes on standard output: wav (the default),\n"
              "flac, ogg, aiff or capture",
              &unchecked_settings::format),
    value_row("max-time", 0, nullptr, "TIME",
              "end a virtual-time run that is still going at TIME\n(default for --render: 1h)",
              &unchecked_settings::max_time),
    flag_row("play", 'p', nullptr, nullptr,
             "start each song at once and the next when it ends (so\n"
             "with more than one song, and with --loop)",
             &unchecked_settings::play),
    value_row("start", 0, "VARNOLO_START", "TIME",
              "start each song at TIME (90s, 1:30), as though sought\n"
              "there at once; a render too",
              &unchecked_settings::start),
    value_row("port", 0, nullptr, "N",
              "play through serial port N (1 or 2); every argument is\nthen a SONG",
              &unchecked_settings::port, port_choices),
    flag_row("loop", 0, nullptr, nullptr, "play the list again from the start, until stopped",
             &unchecked_settings::loop),
    optional_value_row("shuffle", "SEED",
                       "play the list in random order; a SEED gives the same\n"
                       "orders every time, each pass its own",
                       &unchecked_settings::shuffle),
    value_row("speed", 0, "VARNOLO_SPEED", "FACTOR",
              "play the song FACTOR times as fast, 0.25 to 4 (or as a\n"
              "percentage, 90%); keys [ and ] change it by 5 %",
              &unchecked_settings::speed),
    value_row("transpose", 0, "VARNOLO_TRANSPOSE", "N",
              "move the notes N semitones, -24 to 24 (not the rhythm\n"
              "parts); keys - and = change it by one",
              &unchecked_settings::transpose),
    value_row("volume", 0, "VARNOLO_VOLUME", "PERCENT",
              "the instrument's master volume, 0 to 100 (by default none\n"
              "is sent); keys 9 and 0 change it by 5",
              &unchecked_settings::volume),
    value_row("reset", 0, "VARNOLO_RESET", "KIND",
              "reset the instrument before each song: gm, gs, xg or none\n(the default)",
              &unchecked_settings::reset, reset_choices),
    value_row("reset-wait", 0, "VARNOLO_RESET_WAIT", "TIME",
              "the wait after the reset (default 100ms)", &unchecked_settings::reset_wait),
    value_row("image", 0, "VARNOLO_IMAGE", "BYTES",
              "the song image: whole (the default: a song of up to 64 MiB,\n"
              "a larger one refused) or a size that cuts a longer song\n"
              "(131072, the program's own)",
              &unchecked_settings::image),
    flag_row("list-devices", 0, nullptr, nullptr,
             "list the serial ports and MIDI devices, then quit",
             &unchecked_settings::list_devices),
    flag_row("help", 'h', nullptr, nullptr, "show this help, then quit", &unchecked_settings::help),
    flag_row("version", 'V', nullptr, nullptr, "show the version, then quit",
             &unchecked_settings::version),
};

const setting_row* find_long(const std::string& name) {
    for (const setting_row& row : rows)
        if (name == row.long_name) return &row;
    return nullptr;
}

const setting_row* find_short(char c) {
    for (const setting_row& row : rows)
        if (row.short_name == c) return &row;
    return nullptr;
}

// One option as given, with its value.
struct given_option {
    const setting_row* row;
    std::string value;
};

bool usage_error(settings_error& error, const std::string& message) {
    error.status = 2;
    error.message = message;
    return false;
}

bool bad_value(settings_error& error, const std::string& where, const std::string& reason) {
    error.status = 1;
    error.message = where + ": " + reason;
    return false;
}

// Splits the command line into options and the program's own arguments.
bool split_command_line(const std::vector<std::string>& args, std::vector<given_option>& given,
                        std::vector<std::string>& positional, settings_error& error) {
    bool options_ended = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            const std::string name =
                arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            const setting_row* row = find_long(name);
            if (!row) return usage_error(error, "unrecognized option '--" + name + "'");
            if (row->kind == setting_kind::flag) {
                if (equals != std::string::npos)
                    return usage_error(error, "option '--" + name + "' doesn't allow an argument");
                given.push_back({row, {}});
            } else if (row->kind == setting_kind::optional_value) {
                given.push_back({row, equals == std::string::npos ? "" : arg.substr(equals + 1)});
            } else if (equals != std::string::npos) {
                given.push_back({row, arg.substr(equals + 1)});
            } else if (i + 1 < args.size()) {
                given.push_back({row, args[++i]});
            } else {
                return usage_error(error, "option '--" + name + "' requires an argument");
            }
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest, or the next.
        for (size_t k = 1; k < arg.size(); ++k) {
            const setting_row* row = find_short(arg[k]);
            if (!row) return usage_error(error, std::string("invalid option -- '") + arg[k] + "'");
            if (row->kind == setting_kind::flag) {
                given.push_back({row, {}});
                continue;
            }
            if (k + 1 < arg.size())
                given.push_back({row, arg.substr(k + 1)});
            else if (i + 1 < args.size())
                given.push_back({row, args[++i]});
            else
                return usage_error(error,
                                   std::string("option requires an argument -- '") + arg[k] + "'");
            break;
        }
    }
    return true;
}

// What each row's setting was said to be: the last option that fills its field (a flag says its
// variable's value), else its variable.
unchecked_settings look_up(const environment& env, const std::vector<given_option>& given) {
    unchecked_settings said;
    for (const setting_row& row : rows)
        if ((said.*row.said).setting.empty())
            (said.*row.said).setting =
                row.variable ? row.variable : "--" + std::string(row.long_name);
    for (const given_option& g : given) {
        setting_value& v = said.*g.row->said;
        v.value = g.row->flag_value ? g.row->flag_value : g.value;
        v.where = "--" + std::string(g.row->long_name);
    }
    for (const setting_row& row : rows) {
        setting_value& v = said.*row.said;
        if (v.given() || !row.variable) continue;
        auto it = env.variables.find(row.variable);
        if (it != env.variables.end()) {
            v.value = it->second;
            v.where = row.variable;
        }
    }
    return said;
}

// The choices of the setting a said value belongs to, from its row.
const char* const* choices_of(setting_value unchecked_settings::*field) {
    for (const setting_row& row : rows)
        if (row.said == field && row.choices) return row.choices;
    return nullptr;
}

// Which of its choices a setting's value is (its index), or the one line that lists them.
bool choose(const unchecked_settings& said, setting_value unchecked_settings::*field, int& index,
            settings_error& error) {
    const setting_value& v = said.*field;
    const char* const* choices = choices_of(field);
    std::string listed;
    for (int i = 0; choices[i]; ++i) {
        if (v.value == choices[i]) {
            index = i;
            return true;
        }
        listed += std::string(i == 0 ? "" : choices[i + 1] ? ", " : " or ") + choices[i];
    }
    return bad_value(error, v.where, "'" + v.value + "' is not " + listed);
}

bool said_by_option(const setting_value& v) {
    return v.where.rfind("--", 0) == 0;
}

bool variable_set(const environment& env, const char* name) {
    auto it = env.variables.find(name);
    return it != env.variables.end() && !it->second.empty();
}

bool parse_clock_time(const std::string& text, uint32_t& seconds) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9') return false;
    const unsigned hours = (text[0] - '0') * 10 + (text[1] - '0');
    const unsigned minutes = (text[3] - '0') * 10 + (text[4] - '0');
    const unsigned secs = (text[6] - '0') * 10 + (text[7] - '0');
    if (hours > 23 || minutes > 59 || secs > 59) return false;
    seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_seed(const std::string& text, uint64_t& seed) {
    if (!all_digits(text) || text.size() > 20) return false;
    unsigned __int128 value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return false;
    seed = static_cast<uint64_t>(value);
    return true;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
    if (text.size() <= tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set names
// it ("en_GB.UTF-8", "C.utf8"). `in_force` is that variable, or LANG when none is set.
bool utf8_locale(const environment& env, std::string& in_force, std::string& value) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        auto it = env.variables.find(name);
        if (it == env.variables.end() || it->second.empty()) continue;
        in_force = name;
        value = it->second;
        const size_t dot = value.find('.');
        if (dot == std::string::npos) return false;
        std::string codeset;
        for (char c : value.substr(dot + 1, value.find('@', dot) - dot - 1))
            if (c != '-') codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return codeset == "utf8";
    }
    in_force = "LANG";
    value.clear();
    return false;
}

// Whether the terminal on standard output can draw the panel, and with what: braille needs a
// UTF-8 locale and a font with braille; the Linux console's fonts have none, but they have the
// PC's half and full blocks, and the console reads UTF-8 whatever the locale. Else why not.
bool terminal_draws(const environment& env, term_glyphs& glyphs, std::string& why) {
    if (!env.stdout_terminal) {
        why = "standard output is not a terminal";
        return false;
    }
    auto term_it = env.variables.find("TERM");
    const std::string term = term_it == env.variables.end() ? "" : term_it->second;
    if (term.empty() || term == "dumb") {
        why = "the terminal cannot draw the panel (TERM is " +
              (term.empty() ? std::string("not set") : "'" + term + "'") + ")";
        return false;
    }
    if (term == "linux" || term.rfind("linux-", 0) == 0) {
        glyphs = term_glyphs::blocks;
        return true;
    }
    std::string variable, locale;
    if (!utf8_locale(env, variable, locale)) {
        why = "the terminal panel needs a UTF-8 locale (" +
              (locale.empty() ? "no locale is set" : variable + " is '" + locale + "'") +
              "): set " + variable + "=C.UTF-8";
        return false;
    }
    glyphs = term_glyphs::braille;
    return true;
}

// What --render FILE renders into: a sound file by its extension, a capture for .txt and .log,
// or the target it names with wav: or capture:. Else the line that says what is taken.
bool render_target(const std::string& file, std::string& target, std::string& why) {
    if (file.rfind("wav:", 0) == 0 || file.rfind("capture:", 0) == 0) {
        target = file;
        return true;
    }
    if (sound_file_kind_of(file) != sound_file_kind::none) {
        target = "wav:" + file;
        return true;
    }
    if (ends_with_ignoring_case(file, ".txt") || ends_with_ignoring_case(file, ".log")) {
        target = "capture:" + file;
        return true;
    }
    why = "'" + file + "' is not a file to render into: a name ending " + sound_file_extensions +
          " for the sound, .txt or .log (or capture:FILE) for a capture of the line";
    return false;
}

// What --render - writes on standard output, by --format (not given: WAV).
bool stream_target(const setting_value& said, std::string& target, sound_file_kind& kind,
                   std::string& why) {
    const std::string format = said.given() ? said.value : "wav";
    static const struct {
        const char* name;
        sound_file_kind kind;
    } formats[] = {{"wav", sound_file_kind::wav},
                   {"flac", sound_file_kind::flac},
                   {"ogg", sound_file_kind::ogg},
                   {"aiff", sound_file_kind::aiff}};
    if (format == "capture") {
        target = "capture:-";
        return true;
    }
    for (const auto& f : formats) {
        if (format != f.name) continue;
        target = "wav:-";
        kind = f.kind;
        return true;
    }
    why = "'" + format + "' is not wav, flac, ogg, aiff or capture";
    return false;
}

// A port target's form: the table knows the prefixes; a live instrument is no use in virtual
// time, where a whole song passes in moments.
bool check_target(const setting_value& target, bool virtual_time, settings_error& error) {
    std::string rest, reason;
    const backend_kind* kind = backend_kind_of(target.value, rest, reason);
    if (!kind) return bad_value(error, target.where, reason);
    if (kind->plays_live && virtual_time)
        return bad_value(error, target.where,
                         "'" + target.value + "' plays in real time; in virtual time use wav:FILE");
    return true;
}

// The help's lines of the options: the option and its value, then at column 24 the help. A
// variable goes in a column of its own where the line has room; a flag's, which says its value
// too, follows the text. Either goes on a line under it where the line has no room.
std::string option_help() {
    constexpr size_t help_column = 24;
    constexpr size_t variable_column = 64;
    constexpr size_t width = 83;
    const std::string indent(help_column, ' ');
    std::string text;
    for (const setting_row& row : rows) {
        std::string line = "  ";
        if (row.short_name)
            line += {'-', row.short_name, ',', ' '};
        else
            line += "    ";
        line += "--";
        line += row.long_name;
        if (row.kind == setting_kind::value) {
            line += '=';
            line += row.value_name;
        } else if (row.kind == setting_kind::optional_value) {
            line += "[=";
            line += row.value_name;
            line += ']';
        }
        line += ' ';
        line.resize(std::max(line.size(), help_column), ' ');
        for (const char* c = row.help; *c; ++c) {
            line += *c;
            if (*c == '\n') line += indent;
        }
        if (row.variable) {
            std::string variable = "(";
            variable += row.variable;
            if (row.flag_value) {
                variable += '=';
                variable += row.flag_value;
            }
            variable += ')';
            const size_t end = line.size() - (line.rfind('\n') + 1);
            if (!row.flag_value && end < variable_column &&
                variable_column + variable.size() <= width)
                line.resize(variable_column - end + line.size(), ' ');
            else if (end + 1 + variable.size() <= width)
                line += ' ';
            else
                line += '\n' + indent;
            line += variable;
        }
        text += line + "\n";
    }
    return text;
}

// A key script, written out or, as @FILE, read from FILE (where blanks and newlines alike
// separate its items). "@" alone, or "@" and a blank, is the key @.
bool read_key_script(const environment& env, const setting_value& keys,
                     std::vector<key_script_item>& script, std::string& reason) {
    const std::string& value = keys.value;
    if (value.size() < 2 || value[0] != '@' || value[1] == ' ' || value[1] == '\t' ||
        value[1] == '\n')
        return parse_key_script(value, script, reason);
    const std::string path = value.substr(1);
    std::string text;
    if (!env.read_file(path, text, reason)) {
        reason = "cannot read " + path + ": " + reason;
        return false;
    }
    if (parse_key_script(text, script, reason)) return true;
    reason = path + ": " + reason;
    return false;
}

} // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& error) {
    constexpr size_t largest = 64 << 20; // far beyond any script: a file like /dev/zero ends here
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool read = read_whole(fd, text, largest + 1);
    const int read_error = errno;
    close(fd);
    if (!read) {
        error = std::strerror(read_error);
        return false;
    }
    if (text.size() > largest) {
        error = "larger than 64 MiB";
        return false;
    }
    return true;
}

bool parse_duration(const std::string& text, machine_time& units) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return false;
    const unsigned __int128 value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = text.substr(digits);
    unsigned __int128 scaled;
    if (unit == "ms")
        scaled = value * units_per_second / 1000;
    else if (unit == "s")
        scaled = value * units_per_second;
    else if (unit == "m")
        scaled = value * 60 * units_per_second;
    else if (unit == "h")
        scaled = value * 3600 * units_per_second;
    else
        return false;
    if (scaled > key_script_longest_wait_units) return false;
    units = static_cast<machine_time>(scaled);
    return true;
}

bool parse_song_time(const std::string& text, machine_time& units) {
    if (text.find(':') == std::string::npos) return parse_duration(text, units);
    // M:SS or H:MM:SS, each part after the first two digits below 60.
    uint64_t seconds = 0;
    size_t at = 0;
    int parts = 0;
    while (at <= text.size()) {
        size_t end = text.find(':', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > (parts == 0 ? 4 : 2) ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const uint64_t value = std::strtoull(part.c_str(), nullptr, 10);
        if (parts > 0 && (part.size() != 2 || value >= 60)) return false;
        seconds = seconds * 60 + value;
        ++parts;
        at = end + 1;
    }
    if (parts > 3 || seconds * units_per_second > key_script_longest_wait_units) return false;
    units = seconds * units_per_second;
    return true;
}

namespace {

// The songs, and the port: --port, else a last argument of digits after a song, which the
// program reads by its own rule; and how the list plays.
bool parse_songs(const unchecked_settings& said, const std::vector<std::string>& args,
                 const std::vector<std::string>& positional, settings& out, settings_error& error) {
    out.program_name = args.empty() ? "varnolo" : args[0];
    out.songs = positional;
    const setting_value& port = said.port;
    if (port.given()) {
        int which = 0;
        if (!choose(said, &unchecked_settings::port, which, error)) return false;
        if (positional.empty())
            return usage_error(error, port.where + " needs a SONG (without one the player asks "
                                                   "for a name, and takes no port)");
        out.port = port.value;
    } else if (positional.size() > 1 && all_digits(positional.back())) {
        out.port = positional.back();
        out.songs.pop_back();
    }
    if (selects_second_port(out.port.c_str())) out.play_port = 1;
    out.play = said.play.given();
    out.loop = said.loop.given();
    if (said.shuffle.given()) {
        out.shuffle = true;
        if (!said.shuffle.value.empty()) {
            if (!parse_seed(said.shuffle.value, out.shuffle_seed))
                return bad_value(error, said.shuffle.where,
                                 "'" + said.shuffle.value +
                                     "' is no seed (a whole number up to 18446744073709551615)");
            out.shuffle_seeded = true;
        }
    }
    return true;
}

// --render: one whole run in virtual time with no display, each song started at once and
// played to its end.
bool parse_render(const environment& env, const unchecked_settings& said, settings& out,
                  settings_error& error) {
    const setting_value& render = said.render;
    if (!render.given()) {
        if (said.format.given())
            return usage_error(error, said.format.where + " names what -o - writes; it needs -o -");
        return true;
    }
    if (render.value.empty()) return bad_value(error, render.where, "needs a file");
    if (said_by_option(said.keys))
        return usage_error(error,
                           render.where + " plays the whole song; it takes no " + said.keys.where);
    if (said.loop.given())
        return usage_error(error, render.where + " plays each song once; it takes no --loop");
    std::string why;
    if (render.value == "-") {
        if (!stream_target(said.format, out.render_target, out.render_kind, why)) {
            usage_error(error, said.format.where + ": " + why);
            error.hint = false; // the line says what is taken
            return false;
        }
        if (env.stdout_terminal)
            return bad_value(error, render.where,
                             "standard output is a terminal; send it into a pipe or a file "
                             "(varnolo -o - song.mid | aplay)");
        out.render_to_stdout = true;
    } else if (said.format.given()) {
        return usage_error(error, said.format.where + " names what -o - writes; " + render.where +
                                      " FILE takes it from FILE's name");
    } else if (!render_target(render.value, out.render_target, why)) {
        usage_error(error, render.where + ": " + why);
        error.hint = false; // the line says what is taken
        return false;
    }
    out.play = true;
    return true;
}

// The clock, the real-time clock's start, the key script, the snapshot and the time limit.
bool parse_time_and_keys(const environment& env, const unchecked_settings& said, settings& out,
                         settings_error& error) {
    const bool rendering = said.render.given();
    int clock = 0;
    if (rendering)
        clock = 1;
    else if (said.clock.given() && !choose(said, &unchecked_settings::clock, clock, error))
        return false;
    out.virtual_time = clock == 1;

    const setting_value& rtc = said.rtc;
    if (rtc.given() && !parse_clock_time(rtc.value, out.rtc_start_seconds))
        return bad_value(error, rtc.where, "'" + rtc.value + "' is not a time HH:MM:SS");

    // A render's songs start and end by themselves.
    if (!rendering) out.keys = said.keys;
    std::string reason;
    if (out.keys.given() && !read_key_script(env, out.keys, out.script, reason))
        return bad_value(error, out.keys.where, reason);

    out.snapshot = said.snapshot;
    if (out.snapshot.given() && !snapshot_name_ok(out.snapshot.value))
        return bad_value(error, out.snapshot.where,
                         "'" + out.snapshot.value + "' needs a .png or .pbm file");

    // The limit of a run in virtual time: an hour for a render, else only when asked for.
    out.max_time = said.max_time;
    if (out.max_time.given()) {
        if (!parse_duration(out.max_time.value, out.time_limit_units) || out.time_limit_units == 0)
            return bad_value(error, out.max_time.where,
                             "'" + out.max_time.value +
                                 "' is not a duration up to a day (250ms, 5s, 2m, 1h)");
    } else if (rendering) {
        out.time_limit_units = 3600 * units_per_second;
        out.max_time.value = "1h";
    }
    if (said.start.given() && !parse_song_time(said.start.value, out.start_units))
        return bad_value(error, said.start.where,
                         "'" + said.start.value +
                             "' is not a time in the song (90s, 1:30, 1:02:03, 250ms)");
    return true;
}

// Video: a window where there is a display, the panel in the terminal where there is none but
// a terminal that can draw it and give keys, else nothing; and the window's scaling.
bool parse_video(const environment& env, const unchecked_settings& said, settings& out,
                 settings_error& error) {
    const bool rendering = said.render.given();
    const bool have_display = variable_set(env, "DISPLAY") ||
                              variable_set(env, "WAYLAND_DISPLAY") ||
                              variable_set(env, "SDL_VIDEODRIVER");
    std::string no_terminal;
    const bool terminal_panel = terminal_draws(env, out.glyphs, no_terminal);
    // In real time the terminal panel's keys come from the same terminal, unless a script types.
    const bool terminal_keys_missing =
        !out.virtual_time && !env.stdin_terminal && out.script.empty();
    const std::string keys_missing =
        "keys come from the terminal, and standard input is not one (a key script can type them)";
    out.terminal_can_show = !rendering && terminal_panel && !terminal_keys_missing;
    out.why_no_terminal_panel = terminal_panel ? keys_missing : no_terminal;
    out.video_setting = said.video;
    if (rendering) {
        out.video = video_choice::none;
        out.video_setting.value = "none";
        out.video_setting.where = said.render.where;
    } else if (out.video_setting.given()) {
        int video = 0;
        if (!choose(said, &unchecked_settings::video, video, error)) return false;
        out.video = static_cast<video_choice>(video);
        if (out.video == video_choice::sdl && !have_display)
            return bad_value(error, out.video_setting.where,
                             "no display for a window (DISPLAY is not set)");
        if (out.video == video_choice::term && !terminal_panel)
            return bad_value(error, out.video_setting.where, no_terminal);
        if (out.video == video_choice::term && terminal_keys_missing)
            return bad_value(error, out.video_setting.where, keys_missing);
    } else if (have_display) {
        out.video = video_choice::sdl;
    } else if (terminal_panel && !terminal_keys_missing) {
        out.video = video_choice::term;
    } else if (!out.virtual_time) {
        out.no_panel_line =
            "no panel is drawn: no display for a window (DISPLAY is not set), and " +
            (terminal_panel ? keys_missing : no_terminal);
    }
    int scale = 0;
    if (said.scale.given() && !choose(said, &unchecked_settings::scale, scale, error)) return false;
    out.scaling = static_cast<window_scaling>(scale);
    // The terminals: keys from standard input in real time, where no window gives them; a
    // render's progress where standard error is one.
    out.terminal_keys = !out.virtual_time && env.stdin_terminal;
    out.render_progress = rendering && env.stderr_terminal;
    return true;
}

// The ports: unset, the built-in instrument; in virtual time, which nobody hears live,
// nothing. --device names the port the song plays through, and --render's file wins. Then the
// instrument's SoundFont, the merge and the priority.
bool parse_outputs(const unchecked_settings& said, settings& out, settings_error& error) {
    const setting_value* const com[2] = {&said.com1, &said.com2};
    for (int n = 0; n < 2; ++n) {
        out.com[n] = *com[n];
        if (!out.com[n].given()) out.com[n].value = out.virtual_time ? "null" : "synth";
    }
    if (said.device.given()) out.com[out.play_port] = said.device;
    if (said.render.given()) {
        out.com[out.play_port].value = out.render_target;
        out.com[out.play_port].where = said.render.where;
    }
    for (const setting_value& target : out.com)
        if (target.given() && !check_target(target, out.virtual_time, error)) return false;

    out.soundfont = said.soundfont;
    if (out.soundfont.given() && out.soundfont.value.empty())
        return bad_value(error, out.soundfont.where, "empty (a SoundFont file, .sf2)");

    int merge = 0;
    if (!said.merge.value.empty() && !choose(said, &unchecked_settings::merge, merge, error))
        return false;
    out.merge = static_cast<merge_choice>(merge);
    int priority = 1;
    if (said.priority.given() && !choose(said, &unchecked_settings::priority, priority, error))
        return false;
    out.priority = static_cast<priority_choice>(priority);
    return true;
}

// The listener's settings and the song image. A value out of its range is a wrong command line
// as an option, a value that cannot be used as a variable; an empty variable is as good as none.
bool parse_listener(const unchecked_settings& said, settings& out, settings_error& error) {
    auto out_of_range = [&](const setting_value& v, const std::string& range) {
        error.status = said_by_option(v) ? 2 : 1;
        error.message = v.where + ": '" + v.value + "' is not " + range;
        error.hint = false;
        return false;
    };
    auto asks = [](const setting_value& v) {
        return v.given() && (!v.value.empty() || said_by_option(v));
    };
    listener_settings& l = out.listener;
    if (asks(said.speed) && !parse_speed(said.speed.value, l.speed_per_mille))
        return out_of_range(said.speed, speed_range);
    if (asks(said.transpose) && !parse_transpose(said.transpose.value, l.transpose))
        return out_of_range(said.transpose, transpose_range);
    if (asks(said.volume) && !parse_volume(said.volume.value, l.volume_percent))
        return out_of_range(said.volume, volume_range);
    if (asks(said.reset)) {
        int reset = 0;
        if (!choose(said, &unchecked_settings::reset, reset, error)) {
            // The listener's settings: a wrong option is a wrong command line.
            if (said_by_option(said.reset)) error.status = 2;
            error.hint = false;
            return false;
        }
        l.reset = static_cast<reset_choice>(reset);
    }
    if (asks(said.reset_wait)) {
        machine_time units = 0;
        if (!parse_duration(said.reset_wait.value, units) || units > 10 * units_per_second)
            return out_of_range(said.reset_wait, "a duration up to 10s (50ms, 1s)");
        l.reset_wait_us = static_cast<uint32_t>(units_to_us(units));
    }
    if (asks(said.image) && said.image.value != "whole") {
        const std::string& v = said.image.value;
        const long bytes = all_digits(v) && v.size() <= 9 ? std::stol(v) : 0;
        if (bytes < song_piece_bytes || bytes > largest_song_bytes || bytes % song_piece_bytes)
            return out_of_range(said.image,
                                "whole, or a size in bytes from 16384 to 67108864 in steps of "
                                "16384 (131072: the program's own)");
        out.image_bytes = static_cast<int32_t>(bytes);
        out.image_cuts = true;
    }
    return true;
}

// A whole number with an optional sign, within [low, high].
bool parse_whole(const std::string& text, int low, int high, int& out) {
    const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
    const std::string digits = sign ? text.substr(1) : text;
    if (!all_digits(digits) || digits.size() > 4) return false;
    const int value = std::stoi(digits) * (text[0] == '-' ? -1 : 1);
    if (value < low || value > high) return false;
    out = value;
    return true;
}

} // namespace

bool parse_speed(const std::string& text, int& per_mille) {
    // Digits, a point and at most three more (or one, for a percentage), then % or nothing.
    const bool percent = !text.empty() && text.back() == '%';
    const std::string number = percent ? text.substr(0, text.size() - 1) : text;
    const size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    const size_t places = percent ? 1 : 3;
    if (!all_digits(whole) || whole.size() > 4 || fraction.size() > places ||
        (point != std::string::npos && !all_digits(fraction)))
        return false;
    int value = std::stoi(whole);
    for (size_t i = 0; i < places; ++i)
        value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    if (value < 250 || value > 4000) return false;
    per_mille = value;
    return true;
}

bool parse_transpose(const std::string& text, int& semitones) {
    return parse_whole(text, -24, 24, semitones);
}

bool parse_volume(const std::string& text, int& percent) {
    return !text.empty() && text[0] != '+' && text[0] != '-' && parse_whole(text, 0, 100, percent);
}

bool parse_settings(const environment& env, const std::vector<std::string>& args, settings& out,
                    settings_error& error) {
    out = settings{};
    std::vector<given_option> given;
    std::vector<std::string> positional;
    if (!split_command_line(args, given, positional, error)) return false;
    const unchecked_settings said = look_up(env, given);
    if (said.help.given()) {
        out.action = run_action::help;
        return true;
    }
    if (said.version.given()) {
        out.action = run_action::version;
        return true;
    }
    if (said.list_devices.given()) out.action = run_action::list_devices;
    return parse_songs(said, args, positional, out, error) && parse_render(env, said, out, error) &&
           parse_time_and_keys(env, said, out, error) && parse_video(env, said, out, error) &&
           parse_outputs(said, out, error) && parse_listener(said, out, error);
}

std::vector<std::string> setting_choices(const std::string& long_name) {
    std::vector<std::string> listed;
    for (const setting_row& row : rows)
        if (row.choices && long_name == row.long_name)
            for (int i = 0; row.choices[i]; ++i) listed.push_back(row.choices[i]);
    return listed;
}

environment process_environment() {
    environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            env.variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    env.stdin_terminal = isatty(STDIN_FILENO);
    env.stdout_terminal = isatty(STDOUT_FILENO);
    env.stderr_terminal = isatty(STDERR_FILENO);
    return env;
}

std::string usage_text() {
    return "Usage: varnolo [OPTION]... [SONG]... [PORT]\n"
           "Play Standard MIDI Files to an instrument on a serial port, with a sixteen-channel\n"
           "mixer panel. A SONG is tried as given, then with .mid and .std; a folder stands for\n"
           "its MIDI files, a .m3u or .m3u8 playlist for its entries. Without a SONG the player\n"
           "asks for a name. A last argument of digits after a SONG is PORT: 2 plays through\n"
           "the second serial port, anything else the first.\n"
           "\n"
           "Options (each also has a variable, which an option overrides):\n" +
           option_help() +
           "\n"
           "TARGET is one of:\n" +
           backend_help() +
           "\n"
           "SCRIPT is a list of keys (F1..F10, Up, Down, Left, Right, Tab, Enter, Esc, Space, y,\n"
           "...), the player's own " +
           command_script_names() +
           ", settings (speed:0.9,\n"
           "transpose:-2, volume:80), waits (+250ms, +5s, +2m), snap:FILE and end (wait for\n"
           "the song to stop); @FILE reads the script from FILE.\n"
           "\n" +
           command_help(84) +
           "\n"
           "Exit status: 0 normal end; 1 start-up failure or bad setting; 2 wrong usage;\n"
           "3 key script used up or --max-time reached; 4 an output could not be written;\n"
           "128+N ended by signal N.\n";
}
