// The built-in instrument and the two serial backends made of it (`synth`, `wav:FILE`, a sound
// file), a module loaded on first use.
#pragma once
#include "host/line/instrument_program.h"
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/line/sound_file_kind.h"
#include "host/process/modules.h"
#include "machine/machine.h"
#include <string>
#include <vector>

// The instrument module's record; its entry is the one name the module exports.
struct instrument_module : module_record {
    bool (*open_synth)(const std::string& soundfont, const port_label& label,
                       serial_backend& backend, std::string& error);
    bool (*open_wav)(const std::string& path, output_place place, sound_file_kind kind,
                     const std::string& soundfont, const port_label& label, serial_backend& backend,
                     std::string& error);
    bool (*check_soundfont)(const std::string& soundfont, std::string& error);
    void (*choose_programs)(const std::vector<instrument_program>& programs);
};
extern "C" const instrument_module* varnolo_instrument_module();

// The host's calls; each loads the module first, and fails with the reason it cannot be.
bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error);
bool open_wav_backend(const std::string& path, output_place place, sound_file_kind kind,
                      const std::string& soundfont, const port_label& label,
                      serial_backend& backend, std::string& error);
// Whether a file can be loaded as a SoundFont (a regular file of RIFF form "sfbk").
bool check_soundfont(const std::string& soundfont, std::string& error);
// The programs the song chooses, for the `synth` instrument to load before the song starts:
// handed to one open now or opened later; nothing is loaded for them.
void choose_instrument_programs(const std::vector<instrument_program>& programs);
// The module's record, loaded on the first call; nullptr and the reason when it cannot be.
const instrument_module* load_instrument_module(std::string& error);
