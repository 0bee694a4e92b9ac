// The settings parse: the command line in getopt style (short options, long options with = or
// a separate value, -- to end them, options anywhere before it) and the VARNOLO_ variables,
// into one record. Nothing is opened; every value is checked here.
#include "host/run/settings.h"
#include "host/line/backends.h"
#include "host/run/key_script.h"
#include "host/screens/snapshot.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern char** environ;

namespace {

struct option_kind {
    const char* long_name;
    char short_name; // 0 for none
    bool takes_value;
};

constexpr option_kind options[] = {
    {"help", 'h', false},   {"version", 'V', false}, {"list-devices", 0, false},
    {"com1", 0, true},      {"com2", 0, true},       {"device", 'd', true},
    {"soundfont", 0, true}, {"video", 0, true},      {"virtual", 0, false},
    {"rtc", 0, true},       {"keys", 0, true},       {"snapshot", 0, true},
    {"render", 'o', true},  {"max-time", 0, true},   {"merge", 0, false},
    {"priority", 0, true},
};

const option_kind* find_long(const std::string& name) {
    for (const option_kind& o : options)
        if (name == o.long_name) return &o;
    return nullptr;
}

const option_kind* find_short(char c) {
    for (const option_kind& o : options)
        if (o.short_name == c) return &o;
    return nullptr;
}

// One option as given, with its value.
struct given_option {
    const option_kind* kind;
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
            const option_kind* kind = find_long(name);
            if (!kind) return usage_error(error, "unrecognized option '--" + name + "'");
            if (!kind->takes_value) {
                if (equals != std::string::npos)
                    return usage_error(error, "option '--" + name + "' doesn't allow an argument");
                given.push_back({kind, {}});
            } else if (equals != std::string::npos) {
                given.push_back({kind, arg.substr(equals + 1)});
            } else if (i + 1 < args.size()) {
                given.push_back({kind, args[++i]});
            } else {
                return usage_error(error, "option '--" + name + "' requires an argument");
            }
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest, or the next.
        for (size_t k = 1; k < arg.size(); ++k) {
            const option_kind* kind = find_short(arg[k]);
            if (!kind) return usage_error(error, std::string("invalid option -- '") + arg[k] + "'");
            if (!kind->takes_value) {
                given.push_back({kind, {}});
                continue;
            }
            if (k + 1 < arg.size())
                given.push_back({kind, arg.substr(k + 1)});
            else if (i + 1 < args.size())
                given.push_back({kind, args[++i]});
            else
                return usage_error(error,
                                   std::string("option requires an argument -- '") + arg[k] + "'");
            break;
        }
    }
    return true;
}

// The value of an option if given (the last one wins), else of the variable, else none.
struct setting_lookup {
    const environment& env;
    const std::vector<given_option>& given;

    bool option(const char* name, std::string* value = nullptr) const {
        bool found = false;
        for (const given_option& g : given)
            if (std::string(g.kind->long_name) == name) {
                found = true;
                if (value) *value = g.value;
            }
        return found;
    }

    said_value get(const char* option_name, const char* variable) const {
        said_value v;
        if (option_name && option(option_name, &v.value)) {
            v.where = std::string("--") + option_name;
            return v;
        }
        if (variable) {
            auto it = env.variables.find(variable);
            if (it != env.variables.end()) {
                v.value = it->second;
                v.where = variable;
            }
        }
        return v;
    }

    bool variable_set(const char* name) const {
        auto it = env.variables.find(name);
        return it != env.variables.end() && !it->second.empty();
    }
};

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

bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
    if (text.size() <= tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// A port target's form: the table knows the prefixes; a live instrument is no use in virtual
// time, where a whole song passes in moments.
bool check_target(const said_value& target, bool virtual_time, settings_error& error) {
    std::string rest, reason;
    const backend_kind* kind = backend_kind_of(target.value, rest, reason);
    if (!kind) return bad_value(error, target.where, reason);
    if (kind->plays_live && virtual_time)
        return bad_value(error, target.where,
                         "'" + target.value + "' plays in real time; in virtual time use wav:FILE");
    return true;
}

} // namespace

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

bool parse_settings(const environment& env, const std::vector<std::string>& args, settings& out,
                    settings_error& error) {
    out = settings{};
    std::vector<given_option> given;
    std::vector<std::string> positional;
    if (!split_command_line(args, given, positional, error)) return false;
    const setting_lookup look{env, given};

    if (look.option("help")) {
        out.action = run_action::help;
        return true;
    }
    if (look.option("version")) {
        out.action = run_action::version;
        return true;
    }
    if (look.option("list-devices")) out.action = run_action::list_devices;

    out.program_args.push_back(args.empty() ? "varnolo" : args[0]);
    for (const std::string& p : positional) out.program_args.push_back(p);
    // The port the program plays through, read as its own selector reads it.
    if (positional.size() > 1 && std::strtol(positional[1].c_str(), nullptr, 10) == 2)
        out.play_port = 1;

    // --render: one whole run in virtual time with no display, the song started at once and
    // played to its end.
    std::string render;
    const bool rendering = look.option("render", &render);
    if (rendering) {
        if (render.empty()) return bad_value(error, "--render", "needs a file");
        if (look.option("keys"))
            return usage_error(error, "--render plays the whole song; it takes no --keys");
        out.render_path = render;
    }

    // The clock.
    if (rendering || look.option("virtual")) {
        out.virtual_time = true;
    } else {
        const said_value clock = look.get(nullptr, "VARNOLO_CLOCK");
        if (clock.given() && clock.value != "real" && clock.value != "virtual")
            return bad_value(error, clock.where,
                             "'" + clock.value + "' is neither real nor virtual");
        out.virtual_time = clock.value == "virtual";
    }

    const said_value rtc = look.get("rtc", "VARNOLO_RTC");
    if (rtc.given() && !parse_clock_time(rtc.value, out.rtc_start_seconds))
        return bad_value(error, rtc.where, "'" + rtc.value + "' is not a time HH:MM:SS");

    // The key script.
    if (rendering) {
        out.keys = {"F10 end F9 y", "--render"};
    } else {
        out.keys = look.get("keys", "VARNOLO_KEYS");
    }
    std::string reason;
    if (out.keys.given() && !parse_key_script(out.keys.value, out.script, reason))
        return bad_value(error, out.keys.where, reason);

    out.snapshot = look.get("snapshot", "VARNOLO_SNAPSHOT");
    if (out.snapshot.given() && !snapshot_name_ok(out.snapshot.value))
        return bad_value(error, out.snapshot.where,
                         "'" + out.snapshot.value + "' needs a .png or .pbm file");

    // The limit of a run in virtual time: an hour for a render, else only when asked for.
    out.max_time = look.get("max-time", nullptr);
    if (out.max_time.given()) {
        if (!parse_duration(out.max_time.value, out.time_limit_units) || out.time_limit_units == 0)
            return bad_value(error, "--max-time",
                             "'" + out.max_time.value +
                                 "' is not a duration up to a day (250ms, 5s, 2m, 1h)");
    } else if (rendering) {
        out.time_limit_units = 3600 * units_per_second;
        out.max_time = {"1h", ""};
    }

    // Video: a window where there is a display, the panel in the terminal where there is none
    // but a terminal, else nothing.
    const bool have_display = look.variable_set("DISPLAY") ||
                              look.variable_set("WAYLAND_DISPLAY") ||
                              look.variable_set("SDL_VIDEODRIVER");
    auto term_it = env.variables.find("TERM");
    const bool usable_terminal = env.stdout_terminal && term_it != env.variables.end() &&
                                 !term_it->second.empty() && term_it->second != "dumb";
    out.video_said = look.get("video", "VARNOLO_VIDEO");
    if (rendering) {
        out.video = video_choice::none;
        out.video_said = {"none", "--render"};
    } else if (out.video_said.given()) {
        const std::string& v = out.video_said.value;
        if (v == "sdl")
            out.video = video_choice::sdl;
        else if (v == "term")
            out.video = video_choice::term;
        else if (v == "none")
            out.video = video_choice::none;
        else
            return bad_value(error, out.video_said.where, "'" + v + "' is not sdl, term or none");
        if (out.video == video_choice::sdl && !have_display)
            return bad_value(error, out.video_said.where,
                             "no display for a window (DISPLAY is not set)");
        if (out.video == video_choice::term && !usable_terminal)
            return bad_value(error, out.video_said.where,
                             env.stdout_terminal ? "the terminal (TERM) cannot draw the panel"
                                                 : "standard output is not a terminal");
    } else if (have_display) {
        out.video = video_choice::sdl;
    } else if (usable_terminal) {
        out.video = video_choice::term;
    }

    // The ports: unset, the built-in instrument; in virtual time, which nobody hears live,
    // nothing.
    static const char* const com_option[2] = {"com1", "com2"};
    static const char* const com_variable[2] = {"VARNOLO_COM1", "VARNOLO_COM2"};
    for (int n = 0; n < 2; ++n) {
        out.com[n] = look.get(com_option[n], com_variable[n]);
        if (!out.com[n].given()) out.com[n].value = out.virtual_time ? "null" : "synth";
    }
    std::string device;
    if (look.option("device", &device)) out.com[out.play_port] = {device, "--device"};
    if (rendering) {
        const bool wav = ends_with_ignoring_case(render, ".wav");
        out.com[out.play_port] = {(wav ? "wav:" : "capture:") + render, "--render"};
    }
    for (const said_value& target : out.com)
        if (target.given() && !check_target(target, out.virtual_time, error)) return false;

    out.soundfont = look.get("soundfont", "VARNOLO_SOUNDFONT");
    if (out.soundfont.given() && out.soundfont.value.empty())
        return bad_value(error, out.soundfont.where, "empty (a SoundFont file, .sf2)");

    if (look.option("merge")) {
        out.merge = true;
    } else {
        const said_value merge = look.get(nullptr, "VARNOLO_MERGE");
        if (merge.given() && merge.value != "0" && merge.value != "1" && !merge.value.empty())
            return bad_value(error, merge.where, "'" + merge.value + "' is neither 1 nor 0");
        out.merge = merge.value == "1";
    }

    const said_value priority = look.get("priority", "VARNOLO_PRIORITY");
    if (priority.given()) {
        if (priority.value == "realtime")
            out.priority = priority_choice::realtime;
        else if (priority.value == "normal")
            out.priority = priority_choice::normal;
        else
            return bad_value(error, priority.where,
                             "'" + priority.value + "' is neither normal nor realtime");
    }
    return true;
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
    return env;
}

std::string usage_text() {
    return "Usage: varnolo [OPTION]... [SONG [PORT]]\n"
           "Play a Standard MIDI File to an instrument on a serial port, with a sixteen-channel\n"
           "mixer panel. SONG is tried as given, then with .mid and .std; without it the player\n"
           "asks for a name. PORT 2 plays through the second serial port, anything else the\n"
           "first.\n"
           "\n"
           "Options (each also has a variable, which an option overrides):\n"
           "  -d, --device=TARGET   what the port the song plays through leads to\n"
           "      --com1=TARGET     what the first serial port leads to     (VARNOLO_COM1)\n"
           "      --com2=TARGET     what the second serial port leads to    (VARNOLO_COM2)\n"
           "      --soundfont=FILE  the built-in instrument's SoundFont     (VARNOLO_SOUNDFONT)\n"
           "      --video=KIND      sdl (a window), term (the terminal) or none (VARNOLO_VIDEO)\n"
           "      --virtual         run on virtual time: no waiting, same result every run\n"
           "                        (VARNOLO_CLOCK=virtual)\n"
           "      --rtc=HH:MM:SS    virtual time: the clock of the day at start (VARNOLO_RTC)\n"
           "      --keys=SCRIPT     keys typed by a script before the keyboard (VARNOLO_KEYS)\n"
           "      --snapshot=FILE   write the last screen to a .png or .pbm (VARNOLO_SNAPSHOT)\n"
           "      --merge           play every track of a format 1 song (VARNOLO_MERGE=1)\n"
           "      --priority=P      realtime (the default: where allowed) or normal\n"
           "                        (VARNOLO_PRIORITY)\n"
           "  -o, --render=FILE     play the whole song at once into FILE (.wav: the built-in\n"
           "                        instrument's sound; else a capture of the line), then quit\n"
           "      --max-time=TIME   end a virtual-time run that is still going at TIME\n"
           "                        (default for --render: 1h)\n"
           "      --list-devices    list the serial ports and MIDI devices, then quit\n"
           "  -h, --help            show this help, then quit\n"
           "  -V, --version         show the version, then quit\n"
           "\n"
           "TARGET is one of:\n" +
           backend_help() +
           "\n"
           "SCRIPT is a list of keys (F1..F10, Up, Down, Left, Right, Tab, Enter, Esc, Space, y,\n"
           "...), waits (+250ms, +5s, +2m), snap:FILE and end (wait for the song to stop).\n"
           "\n"
           "Keys: F10 play/stop, Left/Right select a strip, Tab mute, Up/Down fader, F1 about,\n"
           "F9 then y quit.\n"
           "\n"
           "Exit status: 0 normal end; 1 start-up failure or bad setting; 2 wrong usage;\n"
           "3 key script used up or --max-time reached; 4 an output could not be written;\n"
           "128+N ended by signal N.\n";
}
