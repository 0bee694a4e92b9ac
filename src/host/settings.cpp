// The start-up settings: every VARNOLO_ variable read once into the machine's wiring, and what
// each serial port leads to. A value that cannot be used stops the start with one line.
#include "host/host.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool open_serial_backend(const std::string& value, const std::string& soundfont, bool virtual_time,
                         serial_backend& backend, std::string& error) {
    if (value.empty()) {
        error = "empty (null, capture:FILE, synth, wav:FILE or a device path)";
        return false;
    }
    if (value == "null") return open_null_backend(backend);
    if (value.rfind("capture:", 0) == 0) {
        if (value.size() == 8) {
            error = "capture: needs a file";
            return false;
        }
        return open_capture_backend(value.substr(8), backend, error);
    }
    if (value.rfind("wav:", 0) == 0) {
        if (value.size() == 4) {
            error = "wav: needs a file";
            return false;
        }
        return open_wav_backend(value.substr(4), soundfont, backend, error);
    }
    if (value == "synth") {
        if (virtual_time) {
            // In virtual time a whole song passes in moments: heard live it would be a blur.
            error = "'synth' plays in real time; with VARNOLO_CLOCK=virtual use wav:FILE";
            return false;
        }
        return open_synth_backend(soundfont, backend, error);
    }
    // A device takes the bytes as fast as its line carries them, in either clock.
    return open_device_backend(value, backend, error);
}

static bool complain(const char* variable, const std::string& reason) {
    std::fprintf(stderr, "varnolo: %s: %s\n", variable, reason.c_str());
    return false;
}

static const char* setting(const char* variable) {
    return std::getenv(variable);
}

static bool parse_clock_time(const std::string& text, uint32_t& seconds) {
    unsigned hours = 0, minutes = 0, secs = 0;
    char tail = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9') return false;
    if (std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &hours, &minutes, &secs, &tail) != 3)
        return false;
    if (hours > 23 || minutes > 59 || secs > 59) return false;
    seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

static void close_backend(serial_backend& backend) {
    if (backend.close) backend.close(backend.self, 0);
    backend = serial_backend{};
}

bool read_settings(machine_wiring& wiring) {
    // Read every variable once, up front.
    const char* com_value[2] = {setting("VARNOLO_COM1"), setting("VARNOLO_COM2")};
    const char* soundfont_value = setting("VARNOLO_SOUNDFONT");
    const char* video_value = setting("VARNOLO_VIDEO");
    const char* clock_value = setting("VARNOLO_CLOCK");
    const char* rtc_value = setting("VARNOLO_RTC");
    const char* keys_value = setting("VARNOLO_KEYS");
    const char* snapshot_value = setting("VARNOLO_SNAPSHOT");
    const bool have_display = setting("DISPLAY") || setting("WAYLAND_DISPLAY");

    const std::string clock = clock_value ? clock_value : "real";
    if (clock != "real" && clock != "virtual")
        return complain("VARNOLO_CLOCK", "'" + clock + "' is neither real nor virtual");
    wiring.virtual_time = clock == "virtual";
    wiring.clock = {real_clock_now, real_clock_sleep_until, real_local_seconds};

    wiring.rtc_start_seconds = 12 * 3600;
    if (rtc_value && !parse_clock_time(rtc_value, wiring.rtc_start_seconds))
        return complain("VARNOLO_RTC", std::string("'") + rtc_value + "' is not a time HH:MM:SS");

    std::string error;
    if (keys_value && !parse_key_script(keys_value, wiring.script, error))
        return complain("VARNOLO_KEYS", error);

    wiring.write_snapshot = write_snapshot;
    wiring.snapshot_path = snapshot_value ? snapshot_value : "";
    if (snapshot_value) {
        const std::string& path = wiring.snapshot_path;
        auto ends_with = [&](const std::string& tail) {
            return path.size() > tail.size() &&
                   path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (!ends_with(".png") && !ends_with(".pbm"))
            return complain("VARNOLO_SNAPSHOT", "'" + path + "' needs a .png or .pbm file");
    }

    const std::string video = video_value ? video_value : (have_display ? "sdl" : "none");
    if (video != "sdl" && video != "none")
        return complain("VARNOLO_VIDEO", "'" + video + "' is neither sdl nor none");

    // A port left unset leads to the built-in instrument; in virtual time, which nobody hears
    // live, to nothing.
    const char* const port_default = wiring.virtual_time ? "null" : "synth";
    const std::string port[2] = {com_value[0] ? com_value[0] : port_default,
                                 com_value[1] ? com_value[1] : port_default};
    // The SoundFont is looked at only by the ports that play through it (synth, wav:).
    const std::string soundfont = soundfont_value ? soundfont_value : default_soundfont();
    // Then open what the settings name; on a failure close what was already open.
    static const char* const com_variable[2] = {"VARNOLO_COM1", "VARNOLO_COM2"};
    for (int n = 0; n < 2; ++n) {
        if (!open_serial_backend(port[n], soundfont, wiring.virtual_time, wiring.com[n], error)) {
            for (int k = 0; k < n; ++k) close_backend(wiring.com[k]);
            return complain(com_variable[n], error);
        }
    }

    wiring.keys.clear();
    if (video == "sdl") {
        key_source window_keys;
        if (open_sdl_window(wiring.screen, window_keys, error)) {
            wiring.keys.push_back(window_keys);
        } else if (video_value) {
            for (serial_backend& backend : wiring.com) close_backend(backend);
            return complain("VARNOLO_VIDEO", error);
        } else {
            std::fprintf(stderr, "varnolo: VARNOLO_VIDEO: no window (%s); going on without one\n",
                         error.c_str());
            wiring.screen = display{};
        }
    }
    if (wiring.keys.empty() && !wiring.virtual_time && isatty(STDIN_FILENO)) {
        key_source terminal;
        if (open_terminal_keys(terminal, error))
            wiring.keys.push_back(terminal);
        else
            std::fprintf(stderr, "varnolo: no keys from the terminal (%s)\n", error.c_str());
    }
    return true;
}
