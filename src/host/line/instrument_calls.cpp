// The host's calls into the instrument module, which is loaded by the first of them.
#include "host/line/instrument_module.h"

#ifndef VARNOLO_INSTRUMENT_MODULE
#define VARNOLO_INSTRUMENT_MODULE "varnolo-fluidsynth.so"
#endif

namespace {

module_slot instrument_slot{VARNOLO_INSTRUMENT_MODULE, "varnolo_instrument_module", "instrument",
                            "the built-in instrument"};

// The song's choice, for a `synth` opened after it was made.
std::vector<instrument_program> chosen_programs;
bool programs_chosen = false;

} // namespace

const instrument_module* load_instrument_module(std::string& error) {
    return static_cast<const instrument_module*>(load_module(instrument_slot, error));
}

bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    if (!m || !m->open_synth(soundfont, label, backend, error)) return false;
    if (programs_chosen) m->choose_programs(chosen_programs);
    return true;
}

bool open_wav_backend(const std::string& path, output_place place, sound_file_kind kind,
                      const std::string& soundfont, const port_label& label,
                      serial_backend& backend, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m && m->open_wav(path, place, kind, soundfont, label, backend, error);
}

void choose_instrument_programs(const std::vector<instrument_program>& programs) {
    chosen_programs = programs;
    programs_chosen = true;
    // A module not loaded yet has no instrument to load them into.
    if (instrument_slot.loaded)
        static_cast<const instrument_module*>(instrument_slot.loaded)->choose_programs(programs);
}

bool check_soundfont(const std::string& soundfont, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m && m->check_soundfont(soundfont, error);
}
