// The host's calls into the ALSA module, which is loaded by the first of them.
#include "host/line/alsa_module.h"

#ifndef VARNOLO_ALSA_MODULE
// The default, used unless the build defines its own.
#define VARNOLO_ALSA_MODULE "varnolo-alsa.so"
#endif

namespace {

module_slot alsa_slot{VARNOLO_ALSA_MODULE, "varnolo_alsa_module", "ALSA", "the alsa target"};

// The cast holds only while the entry named in alsa_slot returns an alsa_module record.
const alsa_module* load_alsa_module(std::string& error) {
    return static_cast<const alsa_module*>(load_module(alsa_slot, error));
}

} // namespace

bool open_alsa_backend(const std::string& connect_to, bool wait_for_receiver,
                       const port_label& label, serial_backend& backend, std::string& error) {
    const alsa_module* m = load_alsa_module(error);
    // With no module the && stops before the null record is used.
    return m && m->open_port(connect_to, wait_for_receiver, label, backend, error);
}

bool list_alsa_ports(std::vector<alsa_seq_port>& ports) {
    // The reason stays here: callers get the same false for no module as for no sequencer.
    std::string error;
    const alsa_module* m = load_alsa_module(error);
    return m && m->list_ports(ports);
}
