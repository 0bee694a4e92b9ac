// Inside the instrument module: the `wav:FILE` serial backend, the built-in instrument rendered
// into a sound file (WAV, FLAC, Ogg Vorbis or AIFF by the file's name).
#pragma once
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/line/sound_file_kind.h"
#include "machine/machine.h"
#include <string>

bool wav_backend_open(const std::string& path, output_place place, sound_file_kind kind,
                      const std::string& soundfont, const port_label& label,
                      serial_backend& backend, std::string& error);
