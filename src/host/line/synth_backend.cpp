// The `synth` serial backend: the built-in instrument playing each line byte through the host's
// audio output as it arrives. Without an audio output the port leads to nothing.
#include "host/line/synth_backend.h"
#include "host/line/instrument.h"
#include "host/line/port_label.h"
#include "host/process/host_messages.h"
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Both ports lead to one instrument, loaded once, each port with its own reader of its line
// (the player drives one port at a time). The SoundFont loads on a thread of its own from the
// start, so the panel does not wait for it; the port waits for it when it is first used, and
// starts the audio output then, on the machine's thread. What went wrong is said once.
struct shared_synth {
    std::thread loader;
    instrument* in = nullptr;
    std::string soundfont;
    std::string load_error;
    port_label label;
    int ports = 0;
    bool ready = false;
};
shared_synth* shared = nullptr;

void say_plays_to_nothing(const std::string& reason) {
    host_sayf("%s: %s; %s plays to nothing (wav:FILE in %s renders the instrument into a file)",
              shared->label.port.c_str(), reason.c_str(), shared->label.port.c_str(),
              shared->label.setting.c_str());
}

void make_ready() {
    if (shared->ready) return;
    shared->ready = true;
    shared->loader.join();
    if (!shared->in) return say_plays_to_nothing(shared->load_error);
    std::string reason;
    if (!instrument_start_audio(shared->in, reason)) {
        say_plays_to_nothing(reason);
        instrument_close(shared->in);
        shared->in = nullptr;
    }
}

// One port's line into the shared instrument.
struct synth_port {
    midi_reader reader;
    bool powered_on = false; // the line's first settings, the BIOS's, have been seen
};

// The port is opened when its settings first change from the power-on ones.
void synth_settings(void* self, const serial_line&, machine_time) {
    auto& port = *static_cast<synth_port*>(self);
    if (port.powered_on) make_ready();
    port.powered_on = true;
}

void synth_byte(void* self, uint8_t value, machine_time) {
    make_ready();
    if (shared->in) instrument_read_byte(shared->in, static_cast<synth_port*>(self)->reader, value);
}

void synth_close(void* self, machine_time) {
    delete static_cast<synth_port*>(self);
    if (--shared->ports > 0) return;
    if (!shared->ready) {
        shared->ready = true;
        shared->loader.join(); // never used: the instrument goes without a sound
    }
    instrument_close(shared->in);
    delete shared;
    shared = nullptr;
}

} // namespace

bool synth_backend_open(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error) {
    // The SoundFont's form is looked at before the load starts, so a wrong file stops the
    // start at once.
    if (!instrument_check_soundfont(soundfont, error)) return false;
    if (!shared) {
        shared = new shared_synth;
        shared->soundfont = soundfont;
        shared->label = label;
        shared->loader = std::thread(
            [] { shared->in = instrument_open(shared->soundfont, shared->load_error); });
    }
    ++shared->ports;
    backend = serial_backend{new synth_port, synth_settings, synth_byte, synth_close};
    return true;
}
