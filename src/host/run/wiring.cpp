// The wire step: from the settings to a machine wiring. What can be checked of the ports is
// checked at once; they open later: the port the run plays through once a song has loaded and
// passed its check, a built-in instrument behind the other port only if that port is ever
// opened, so a run that never uses it loads no SoundFont.
#include "host/run/wiring.h"
#include "host/line/backends.h"
#include "host/line/default_soundfont.h"
#include "host/line/device_backend.h"
#include "host/line/instrument.h"
#include "host/line/instrument_module.h"
#include "host/line/late_port.h"
#include "host/line/output_file.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/process/standard_console.h"
#include "host/screens/render_progress.h"
#include "host/screens/snapshot.h"
#include "host/screens/term_display.h"
#include "host/screens/terminal_keys.h"
#include "host/screens/window.h"
#include "host/songs/song_programs.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const port_name[2] = {"COM1", "COM2"};

// The song's programs, for a built-in instrument to load ahead.
void choose_song_programs(const std::vector<uint8_t>& song) {
    std::vector<instrument_program> programs;
    for (const program_choice& c : song_program_choices(song))
        programs.push_back({c.bank, c.program, c.rhythm});
    choose_instrument_programs(programs);
}

// What can be told of a target before it is opened, which waits until a song has loaded and
// passed its check: a device that is missing or is a regular file (which would be overwritten
// with MIDI bytes), a file that cannot be created. `error` as the open would word it.
bool check_before_open(const backend_kind& kind, const std::string& path, std::string& error) {
    struct stat info {};
    if (kind.device_path) {
        if (stat(path.c_str(), &info) != 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            error = "'" + path + "' is a regular file, not a device (capture:" + path +
                    " logs the line to a file)";
            return false;
        }
        return true;
    }
    return !kind.writes_file || output_file_can_create(path, error);
}

// The backends opened for the two ports: closed again, unless handed to the machine, so a
// start that fails after them leaves nothing open.
struct opened_backends {
    serial_backend com[2]{};

    opened_backends() = default;
    opened_backends(const opened_backends&) = delete;
    opened_backends& operator=(const opened_backends&) = delete;
    ~opened_backends() {
        for (serial_backend& backend : com)
            if (backend.close) backend.close(backend.self, 0);
    }
    void hand_to(machine_wiring& wiring) {
        for (int n = 0; n < 2; ++n) {
            wiring.com[n] = com[n];
            com[n] = serial_backend{};
        }
    }
};

} // namespace

namespace {

// The serial ports: each target's kind checked as far as it can be without opening it, the
// instrument's module and SoundFont where one starts now; nothing opens yet: the port the song
// plays through (and any other but a built-in instrument) once a song has loaded and its panel
// is up, an instrument behind the other port when that port is first used.
bool wire_ports(const settings& s, bool plays_at_once, song_files& files, opened_backends& opened,
                std::string& error) {
    const backend_kind* kinds[2] = {};
    backend_open_request requests[2];
    bool at_first_use[2] = {}; // an instrument behind the port the song does not play through
    for (int n = 0; n < 2; ++n) {
        std::string reason;
        const setting_value& target = s.com[n];
        const std::string& where = target.named();
        kinds[n] = backend_kind_of(target.value, requests[n].rest, reason);
        if (!kinds[n]) {
            error = where + ": " + reason;
            return false;
        }
        requests[n].label = {port_name[n], where};
        // A render's file takes the place of an earlier one only when the run ends well.
        if (!s.render_target.empty() && n == s.play_port) {
            requests[n].place =
                s.render_to_stdout ? output_place::standard_output : output_place::replace_at_end;
            requests[n].kind = s.render_kind;
        }
        requests[n].soundfont = s.soundfont.given() ? s.soundfont.value : default_soundfont();
        requests[n].plays_at_once = plays_at_once && n == s.play_port;
        at_first_use[n] = n != s.play_port && kinds[n]->opens_on_first_use;
        if (!at_first_use[n] && requests[n].place != output_place::standard_output &&
            !check_before_open(*kinds[n], requests[n].rest, reason)) {
            error = where + ": " + reason;
            return false;
        }
    }
    // One device for both ports: the second open would find it locked by the first, as if
    // another program had it.
    if (kinds[0]->device_path && kinds[1]->device_path) {
        struct stat one {};
        struct stat two {};
        if (stat(requests[0].rest.c_str(), &one) == 0 &&
            stat(requests[1].rest.c_str(), &two) == 0 && same_device(one, two) &&
            !device_shared_by_all(one)) {
            error = requests[1].label.setting + ": " + requests[1].rest + " is the device that " +
                    requests[0].label.setting + " names (" + requests[0].rest +
                    "); the two ports cannot share one";
            return false;
        }
    }
    // A live instrument loads the programs of each song as it is opened.
    for (int n = 0; n < 2; ++n)
        if (kinds[n]->needs_instrument && kinds[n]->plays_live) files.opened = choose_song_programs;
    // The SoundFont is looked at only for an instrument that starts now.
    for (int n = 0; n < 2; ++n) {
        if (at_first_use[n] || !kinds[n]->needs_instrument) continue;
        std::string reason;
        if (!load_instrument_module(reason)) {
            error = requests[n].label.setting + ": " + reason;
            return false;
        }
        if (!check_soundfont(requests[n].soundfont, reason)) {
            error = s.soundfont.named() + ": " + reason;
            return false;
        }
        break;
    }
    for (int n = 0; n < 2; ++n) {
        opened.com[n] = late_port(*kinds[n], requests[n],
                                  at_first_use[n] ? late_open::first_use : late_open::when_asked);
    }
    return true;
}

// The display and the key sources: a window, or the panel in the terminal (standing in for a
// window that cannot open, where it can), a render's progress line, the terminal's keys.
bool wire_screen(const settings& s, song_files& files, const now_playing* place,
                 machine_wiring& wiring, std::string& error) {
    wiring.keys.clear();
    if (s.video == video_choice::sdl) {
        key_source window_keys;
        std::string reason;
        if (open_sdl_window(&files, place, s.scaling, wiring.screen, window_keys, reason)) {
            wiring.keys.push_back(window_keys);
        } else if (s.video_setting.given()) {
            error = s.video_setting.where + ": " + reason;
            return false;
        } else if (!s.terminal_can_show) {
            // Nothing could show the panel: a run without one is not what was asked for.
            error = s.video_setting.named() + ": no window (" + reason +
                    "), and no panel in the terminal (" + s.why_no_terminal_panel + ")";
            return false;
        } else {
            host_say(s.video_setting.named() + ": no window (" + reason +
                     "); the panel is drawn in the terminal");
            wiring.screen = display{};
        }
    }
    const bool terminal_stands_in = s.video == video_choice::sdl && !wiring.screen.show;
    if (s.video == video_choice::term || terminal_stands_in) {
        // One terminal carries the picture on standard output and the keys on standard input.
        std::string reason;
        if (!open_term_display(&files, place, s.glyphs, wiring.screen, reason)) {
            error = s.video_setting.named() + ": " + reason;
            return false;
        }
    }
    if (s.render_progress) {
        wiring.screen = open_render_progress(&files, place);
        wiring.console = render_progress_console(wiring.console);
    }
    if (wiring.keys.empty() && s.terminal_keys) {
        key_source terminal;
        std::string reason;
        if (open_terminal_keys(terminal, reason))
            wiring.keys.push_back(terminal);
        else
            host_say("no keys from the terminal (" + reason + ")");
    }
    return true;
}

} // namespace

bool wire_machine(const settings& s, bool plays_at_once, song_files& files,
                  const now_playing* place, machine_wiring& wiring, std::string& error) {
    wiring = machine_wiring{};
    wiring.virtual_time = s.virtual_time;
    wiring.clock = {real_clock_now, real_clock_sleep_until, real_local_seconds};
    wiring.rtc_start_seconds = s.rtc_start_seconds;
    wiring.script = s.script;
    wiring.write_snapshot = write_snapshot;
    wiring.snapshot_path = s.snapshot.value;
    wiring.time_limit_units = s.virtual_time ? s.time_limit_units : 0;
    files.merge = s.merge;
    files.image_bytes = s.image_bytes;
    files.image_cuts = s.image_cuts;
    wiring.files = song_file_system(files);
    // With the render on standard output, the reports go to standard error.
    if (s.render_to_stdout) standard_console_to_error();
    wiring.console = standard_console();
    opened_backends opened;
    if (!wire_ports(s, plays_at_once, files, opened, error) ||
        !wire_screen(s, files, place, wiring, error))
        return false;
    opened.hand_to(wiring);
    return true;
}

void unwire_terminal() {
    close_render_progress();
    restore_terminal_keys();
    close_sdl_window(); // nothing when no window was opened
}
