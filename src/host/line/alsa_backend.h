// Inside the ALSA module: the `alsa` serial backend, a port of the ALSA sequencer, and the
// listing of the sequencer's writable ports.
#pragma once
#include "host/line/alsa_module.h"
#include <string>
#include <vector>

bool alsa_backend_open(const std::string& connect_to, bool wait_for_receiver,
                       const port_label& label, serial_backend& backend, std::string& error);
bool alsa_ports_list(std::vector<alsa_seq_port>& ports);
