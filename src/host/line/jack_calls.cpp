// The host's calls into the JACK module, which is loaded by the first of them.
#include "host/line/jack_module.h"

#ifndef VARNOLO_JACK_MODULE
#define VARNOLO_JACK_MODULE "varnolo-jack.so"
#endif

namespace {

module_slot jack_slot{VARNOLO_JACK_MODULE, "varnolo_jack_module", "JACK", "the jack target"};

const jack_module* load_jack_module(std::string& error) {
    // The cast holds only while the entry named in `jack_slot` returns a `jack_module` record.
    return static_cast<const jack_module*>(load_module(jack_slot, error));
}

} // namespace

bool open_jack_backend(const std::string& connect_to, const port_label& label,
                       bool wait_for_receiver, serial_backend& backend, std::string& error) {
    const jack_module* m = load_jack_module(error);
    return m && m->open_port(connect_to, label, wait_for_receiver, backend, error);
}

bool list_jack_midi_inputs(std::vector<jack_midi_input>& inputs, std::string& why) {
    std::string error;
    const jack_module* m = load_jack_module(error);
    if (!m) return false; // JACK is not installed: nothing to say of it
    if (m->list_midi_inputs(inputs)) return true;
    why = "no JACK server is running";
    return false;
}
