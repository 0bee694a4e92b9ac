// The MIDI input ports of the running JACK server, each with its first alias (a bridge to an
// ALSA device names the device there). A client is opened for the look and closed again; no
// server is started.
#include "host/line/jack_inputs.h"
#include "host/line/jack_client.h"
#include <vector>

bool jack_inputs_list(std::vector<jack_midi_input>& inputs) {
    jack_client_t* client = jack_open_client("varnolo");
    if (!client) return false;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    std::vector<char> alias_space(2 * static_cast<size_t>(jack_port_name_size()));
    for (size_t i = 0; names && names[i]; ++i) {
        jack_midi_input input{names[i], ""};
        if (jack_port_t* port = jack_port_by_name(client, names[i])) {
            char* aliases[2] = {alias_space.data(), alias_space.data() + alias_space.size() / 2};
            if (jack_port_get_aliases(port, aliases) > 0) input.alias = aliases[0];
        }
        inputs.push_back(input);
    }
    jack_free(names);
    jack_client_close(client);
    return true;
}
