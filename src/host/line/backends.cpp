// The table of serial backends: null, the built-in instrument, a JACK MIDI port, the capture,
// the WAV render and a device path.
#include "host/line/backends.h"
#include "host/line/capture_backend.h"
#include "host/line/device_backend.h"
#include "host/line/instrument_module.h"
#include "host/line/jack_module.h"
#include "host/line/null_backend.h"

namespace {

// These adapters give every opener the one signature that the table's function pointer has, each
// handing on just the request fields its kind uses.
bool open_null(const backend_open_request&, serial_backend& backend, std::string&) {
    return open_null_backend(backend);
}
bool open_synth(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_synth_backend(r.soundfont, r.label, backend, error);
}
bool open_capture(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_capture_backend(r.rest, r.place, r.label, backend, error);
}
// The only opener that hands on r.kind, so a sound format chosen in the request has no effect on
// the other kinds.
bool open_wav(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_wav_backend(r.rest, r.place, r.kind, r.soundfont, r.label, backend, error);
}
// Serves two table entries: for plain "jack" r.rest is empty, for "jack:CLIENT:PORT" it is
// "CLIENT:PORT".
bool open_jack(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_jack_backend(r.rest, r.label, r.plays_at_once, backend, error);
}
bool open_device(const backend_open_request& r, serial_backend& backend, std::string& error) {
    return open_device_backend(r.rest, r.label, backend, error);
}

// In the order the help lists them; the last (a device path) takes any other value.
constexpr backend_kind kinds[] = {
    {.prefix = "synth",
     .plays_live = true,
     .needs_instrument = true,
     .opens_on_first_use = true,
     .open = open_synth,
     .synopsis = "synth",
     .help = "the built-in General MIDI/GS instrument, heard through the sound output"},
    {.prefix = "jack",
     .plays_live = true,
     .open = open_jack,
     .synopsis = "jack",
     .help = "a MIDI port of the JACK client varnolo, for a synthesizer to connect"},
    {.prefix = "jack:",
     .needs_rest = true,
     .plays_live = true,
     .open = open_jack,
     .synopsis = "jack:CLIENT:PORT",
     .help = "the same, connected at once to that JACK input port"},
    {.prefix = "wav:",
     .needs_rest = true,
     .needs_instrument = true,
     .writes_file = true,
     .open = open_wav,
     .synopsis = "wav:FILE",
     .help = "the built-in instrument rendered into a sound file: FLAC, Ogg\n"
             "Vorbis or AIFF for a name ending .flac, .ogg, .aiff, else WAV"},
    {.prefix = "capture:",
     .needs_rest = true,
     .writes_file = true,
     .open = open_capture,
     .synopsis = "capture:FILE",
     .help = "a text log of the line: each byte with its time in microseconds"},
    {.prefix = "null", .open = open_null, .synopsis = "null", .help = "nothing"},
    {.prefix = "",
     .needs_rest = true,
     .device_path = true,
     .open = open_device,
     .synopsis = "DEVICE",
     .help = "a serial port (/dev/ttyUSB0) or a raw MIDI device (/dev/snd/midiC1D0)"},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free. An empty value leaves rest as it was; error is written only when nullptr is
// returned.
const backend_kind* backend_kind_of(const std::string& value, std::string& rest,
                                    std::string& error) {
    if (value.empty()) {
        error = "empty (";
        // The first entry, found by its address, gets no comma, and the empty prefix closes the
        // list: "empty (synth, jack, ..., null or a device path)".
        for (const backend_kind& kind : kinds)
            error += &kind == &kinds[0] ? kind.synopsis
                     : *kind.prefix     ? std::string(", ") + kind.synopsis
                                        : std::string(" or a device path");
        error += ")";
        return nullptr;
    }
    // The first match wins, so the entry with the empty prefix must stay last: it matches any
    // value and would hide whatever followed it.
    for (const backend_kind& kind : kinds) {
        const std::string prefix = kind.prefix;
        // A kind without a rest must match whole: "jack:a:b" passes over "jack" and reaches
        // "jack:", and "synth2" ends up as a device path. With position 0, rfind looks at the
        // start of the value only.
        const bool match = kind.needs_rest ? value.rfind(prefix, 0) == 0 : value == prefix;
        if (!match) continue;
        // "wav:a.flac" leaves "a.flac", an exact match leaves nothing, and a device path is kept
        // whole because its prefix is empty.
        rest = value.substr(prefix.size());
        // A bare "wav:" is refused here instead of falling through to the device path. The device
        // path itself cannot fail this test, since an empty value has already returned.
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
        // The help text starts after 18 characters: "synth" with its indent takes 7 and gets 11
        // spaces, while "jack:CLIENT:PORT" takes exactly 18, so its help moves to the next line.
        std::string line = "  ";
        line += kind.synopsis;
        // A synopsis too long for the column has its help on the next line; so has a help's
        // own next line.
        line += line.size() < 18 ? std::string(18 - line.size(), ' ') : "\n" + std::string(18, ' ');
        for (const char* c = kind.help; *c; ++c) {
            line += *c;
            if (*c == '\n') line += std::string(18, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// Both "jack" and "jack:" are returned; a closing colon marks the prefixes that need something
// after them.
std::vector<std::string> backend_prefixes() {
    std::vector<std::string> prefixes;
    for (const backend_kind& kind : kinds)
        if (*kind.prefix) prefixes.push_back(kind.prefix);
    return prefixes;
}
