// Inside the instrument module: the `wav:FILE` serial backend, the built-in instrument rendered
// into a sound file (WAV, FLAC, Ogg Vorbis or AIFF by the file's name).
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool wav_backend_open(const std::string& path, bool replace_at_end, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error);
