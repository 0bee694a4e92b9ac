// The host's parts that need large libraries, built as modules loaded on first use: the window
// (SDL) and the built-in instrument (FluidSynth, with SDL for its SDL2 audio driver). A run
// that uses neither loads neither library. Each module has one entry, which returns its table.
#pragma once
#include "host/host.h"
#include "host/instrument.h"
#include <string>

// Raised whenever a table changes, so that a module of another build is refused, not called.
constexpr int module_abi_version = 2;

struct window_module {
    int abi_version;
    bool (*open_sdl_window)(const song_files* song, display& screen, key_source& keys,
                            std::string& error);
    void (*close_sdl_window)();
};

struct instrument_module {
    int abi_version;
    bool (*open_synth_backend)(const std::string& soundfont, const port_label& label,
                               serial_backend& backend, std::string& error);
    bool (*open_wav_backend)(const std::string& path, const std::string& soundfont,
                             const port_label& label, serial_backend& backend, std::string& error);
    bool (*check_soundfont)(const std::string& soundfont, std::string& error);
    instrument* (*instrument_open)(const std::string& soundfont, std::string& error);
    bool (*instrument_start_audio)(instrument* in, std::string& error);
    void (*instrument_read_byte)(instrument* in, midi_reader& reader, uint8_t value);
    void (*instrument_render)(instrument* in, int frames, float* left, float* right);
    void (*instrument_close)(instrument* in);
};

// The entries, the one name each module exports.
extern "C" const window_module* varnolo_window_module();
extern "C" const instrument_module* varnolo_instrument_module();

// The module's table, loaded on the first call and kept for the process; nullptr and a reason
// ("the window module cannot be loaded: ...") when it cannot be loaded. The module is looked
// for next to the running program, then in the installation's folder for modules.
const window_module* load_window_module(std::string& error);
const instrument_module* load_instrument_module(std::string& error);
