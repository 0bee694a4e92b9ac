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
                       serial_backend& backend, std::string& error) {
    const jack_module* m = load_jack_module(error);
    // A null `m` stops here, so `backend` is left untouched when the module cannot be loaded.
    return m && m->open_port(connect_to, label, backend, error);
}

bool list_jack_midi_inputs(std::vector<jack_midi_input>& inputs) {
    // Dropped on return: the caller gets a bare false, whether the load or the listing failed.
    std::string error;
    const jack_module* m = load_jack_module(error);
    return m && m->list_midi_inputs(inputs);
}
