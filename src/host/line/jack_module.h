// The JACK MIDI port as a serial backend (`jack`, `jack:CLIENT:PORT`) and the listing of JACK's
// MIDI inputs, a module loaded on first use: the player links no libjack.
#pragma once
#include "host/line/port_label.h"
#include "host/process/modules.h"
#include "machine/machine.h"
#include <string>
#include <vector>

// A MIDI input port of the JACK graph: its full name and, when it has one, its first alias.
struct jack_midi_input {
    std::string name;
    std::string alias;
};

// The JACK module's record; its entry is the one name the module exports.
struct jack_module : module_record {
    bool (*open_port)(const std::string& connect_to, const port_label& label,
                      bool wait_for_receiver, serial_backend& backend, std::string& error);
    bool (*list_midi_inputs)(std::vector<jack_midi_input>& inputs);
};
extern "C" const jack_module* varnolo_jack_module();

// The host's calls; each loads the module first. The port's client is `varnolo` (JACK numbers
// a name that is taken), its MIDI output is named after the serial port (`com1`), and when
// `connect_to` is not empty it is connected to that input port at once; else, with
// `wait_for_receiver` (the song starts at once), the open waits until something connects the
// port, saying so once; a stop signal ends that wait. False with a reason, also when the
// module cannot be loaded or no JACK server runs (none is ever started).
bool open_jack_backend(const std::string& connect_to, const port_label& label,
                       bool wait_for_receiver, serial_backend& backend, std::string& error);
// The MIDI input ports of the running JACK server; false when there is no server (`why` says
// so) or no module (`why` is left empty).
bool list_jack_midi_inputs(std::vector<jack_midi_input>& inputs, std::string& why);
