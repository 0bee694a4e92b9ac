// Inside the instrument module: the `synth` serial backend, the built-in instrument heard
// through the host's audio output.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool synth_backend_open(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error);
