// Inside the instrument module: the `synth` serial backend, the built-in instrument heard
// through the host's audio output.
#pragma once
#include "host/line/instrument.h"
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>
#include <vector>

bool synth_backend_open(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error);
// The programs the song chooses: their samples are loaded before a port first plays (nothing
// when no `synth` is open).
void synth_backend_choose_programs(const std::vector<instrument_program>& programs);
