// The table of serial backends: null, the built-in instrument, a JACK MIDI port, the capture,
// the WAV render and a device path.
#include "host/line/backends.h"
#include "host/line/capture_backend.h"
#include "host/line/device_backend.h"
#include "host/line/instrument_module.h"
#include "host/line/jack_module.h"
#include "host/line/null_backend.h"

namespace {

bool open_null(const backend_open_request&, serial_backend& backend, std::string&) {
    return open_null_backend(backend);
}
bool open_synth(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_synth_backend(r.soundfont, r.label, backend, error);
}
bool open_capture(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_capture_backend(r.rest, r.label, backend, error);
}
bool open_wav(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_wav_backend(r.rest, r.soundfont, r.label, backend, error);
}
bool open_jack(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_jack_backend(r.rest, r.label, backend, error);
}
bool open_device(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_device_backend(r.rest, r.label, backend, error);
}

constexpr backend_kind kinds[] = {
    {"synth", false, true, open_synth, "synth",
     "the built-in General MIDI/GS instrument, heard through the sound output"},
    {"jack", false, true, open_jack, "jack",
     "a MIDI port of the JACK client varnolo, for a synthesizer to connect"},
    {"jack:", true, true, open_jack, "jack:CLIENT:PORT",
     "the same, connected at once to that JACK input port"},
    {"wav:", true, false, open_wav, "wav:FILE", "the built-in instrument rendered into a WAV file"},
    {"capture:", true, false, open_capture, "capture:FILE",
     "a text log of the line: each byte with its time in microseconds"},
    {"null", false, false, open_null, "null", "nothing"},
    {"", true, false, open_device, "DEVICE",
     "a serial port (/dev/ttyUSB0) or a raw MIDI device (/dev/snd/midiC1D0)"},
};

} // namespace

const backend_kind* backend_kinds(size_t* count) {
    *count = std::size(kinds);
    return kinds;
}

const backend_kind* backend_kind_of(const std::string& value, std::string& rest,
                                    std::string& error) {
    if (value.empty()) {
        error = "empty (synth, jack, wav:FILE, capture:FILE, null or a device path)";
        return nullptr;
    }
    for (const backend_kind& kind : kinds) {
        const std::string prefix = kind.prefix;
        const bool match = kind.needs_rest ? value.rfind(prefix, 0) == 0 : value == prefix;
        if (!match) continue;
        rest = value.substr(prefix.size());
        if (kind.needs_rest && rest.empty()) {
            error = prefix + (prefix == "jack:" ? " needs CLIENT:PORT" : " needs a file");
            return nullptr;
        }
        return &kind;
    }
    return nullptr; // the device path takes any value, so this is not reached
}

std::string backend_help() {
    std::string text;
    for (const backend_kind& kind : kinds) {
        std::string line = "  ";
        line += kind.synopsis;
        // A synopsis too long for the column has its help on the next line.
        line += line.size() < 18 ? std::string(18 - line.size(), ' ') : "\n" + std::string(18, ' ');
        text += line + kind.help + "\n";
    }
    return text;
}
