// The ALSA sequencer port as a serial backend (`alsa`, `alsa:CLIENT:PORT`) and the listing of
// the sequencer's writable ports, a module loaded on first use: the player links no libasound.
#pragma once
#include "host/line/port_label.h"
#include "host/process/modules.h"
#include "machine/machine.h"
#include <string>
#include <vector>

// A port of the sequencer that takes events from others, as `aplaymidi -l` shows it.
struct alsa_seq_port {
    int client = 0;
    int port = 0;
    std::string client_name;
    std::string port_name;
};

// The ALSA module's record; its entry is the one name the module exports.
struct alsa_module : module_record {
    bool (*open_port)(const std::string& connect_to, bool wait_for_receiver,
                      const port_label& label, serial_backend& backend, std::string& error);
    bool (*list_ports)(std::vector<alsa_seq_port>& ports);
};
extern "C" const alsa_module* varnolo_alsa_module();

// The host's calls; each loads the module first. The port's client is `varnolo`, its port is
// named after the serial port (`com1`), and when `connect_to` is not empty (CLIENT:PORT, each a
// number or a name) it is subscribed to that port at once. With `wait_for_receiver` and no
// `connect_to`, the open waits, saying so once, until some client has subscribed to the port.
// False with a reason, also when the module cannot be loaded or there is no sequencer.
bool open_alsa_backend(const std::string& connect_to, bool wait_for_receiver,
                       const port_label& label, serial_backend& backend, std::string& error);
// The sequencer's writable ports; false when there is no sequencer or no module.
bool list_alsa_ports(std::vector<alsa_seq_port>& ports);
