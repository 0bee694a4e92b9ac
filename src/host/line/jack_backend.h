// Inside the JACK module: the `jack` serial backend, a MIDI output port in the JACK graph.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool jack_backend_open(const std::string& connect_to, const port_label& label,
                       bool wait_for_receiver, serial_backend& backend, std::string& error);
