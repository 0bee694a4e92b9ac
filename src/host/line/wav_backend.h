// Inside the instrument module: the `wav:FILE` serial backend, the built-in instrument rendered
// into a WAV file.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool wav_backend_open(const std::string& path, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error);
