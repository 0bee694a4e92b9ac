// The device listing: the serial ports and raw MIDI devices a port could lead to, whether this
// user may write to each (and how to be allowed), the MIDI inputs of a running JACK server, and
// the built-in instrument's SoundFont. Devices are found through /dev and /sys without opening
// one; JACK's ports are asked of the server, when one runs (none is started).
#pragma once
#include "host/line/jack_module.h"
#include <cstdio>
#include <string>
#include <vector>

// Whether the user running the player (its real user and groups) may write to `path`.
bool user_may_write(const char* path);

// Where the listing looks: the roots standing for /dev and /sys (a scratch tree in tests), the
// check of whether the user may write to a device, and the JACK server's MIDI inputs (false
// with why when no server runs, with no why when libjack is missing; nullptr for none).
struct device_roots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    bool (*may_write)(const char* path) = user_may_write;
    bool (*jack_inputs)(std::vector<jack_midi_input>& inputs,
                        std::string& why) = list_jack_midi_inputs;
};

// Writes the listing to `out`. `soundfont` is the one the settings name, or empty for the
// system's default. Returns the exit status: 0, or 1 when the listing could not be written.
int list_devices(std::FILE* out, const device_roots& roots, const std::string& soundfont);
