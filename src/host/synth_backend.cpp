// The `synth` serial backend: the built-in instrument playing each line byte through the host's
// audio output as it arrives. Without an audio output the port leads to nothing.
#include "host/host.h"
#include "host/instrument.h"
#include <cstdio>
#include <sys/stat.h>

namespace {

// Both ports lead to one instrument, loaded once, each port with its own reader of its line
// (the player drives one port at a time); without an audio output that is said once.
instrument* shared_instrument = nullptr;
int shared_ports = 0;
bool audio_missing = false;

void synth_settings(void*, const serial_line&, machine_time) {}

void synth_byte(void* self, uint8_t value, machine_time) {
    instrument_read_byte(shared_instrument, *static_cast<midi_reader*>(self), value);
}

void synth_close(void* self, machine_time) {
    delete static_cast<midi_reader*>(self);
    if (--shared_ports > 0) return;
    instrument_close(shared_instrument);
    shared_instrument = nullptr;
}

} // namespace

bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error) {
    if (!shared_instrument) {
        instrument* in = instrument_open(soundfont, error);
        if (!in) return false;
        if (audio_missing) {
            instrument_close(in);
            return open_null_backend(backend);
        }
        std::string reason;
        if (!instrument_start_audio(in, reason)) {
            std::fprintf(stderr,
                         "varnolo: %s: %s; %s plays to nothing (wav:FILE in %s renders the "
                         "instrument into a file)\n",
                         label.port.c_str(), reason.c_str(), label.port.c_str(),
                         label.setting.c_str());
            audio_missing = true;
            instrument_close(in);
            return open_null_backend(backend);
        }
        shared_instrument = in;
    }
    ++shared_ports;
    backend = serial_backend{new midi_reader, synth_settings, synth_byte, synth_close};
    return true;
}
