// Inside the JACK module: the MIDI input ports of the running server, for the device listing.
#pragma once
#include "host/line/jack_module.h"
#include <vector>

bool jack_inputs_list(std::vector<jack_midi_input>& inputs);
