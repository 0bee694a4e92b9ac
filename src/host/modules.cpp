// Loads the window and instrument modules on first use, and the host's calls into them: each
// call forwards to its module's table, or fails with the reason the module cannot be loaded.
#include "host/modules.h"
#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARNOLO_MODULE_RELDIR
#define VARNOLO_MODULE_RELDIR "lib/varnolo"
#endif
#ifndef VARNOLO_MODULE_DIR
#define VARNOLO_MODULE_DIR ""
#endif
#ifndef VARNOLO_WINDOW_MODULE
#define VARNOLO_WINDOW_MODULE "varnolo-sdl.so"
#endif
#ifndef VARNOLO_INSTRUMENT_MODULE
#define VARNOLO_INSTRUMENT_MODULE "varnolo-fluidsynth.so"
#endif

namespace {

// The folder of the running program, for a build run where it was built.
std::string program_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// Opens `file` from the first folder that has it and asks its entry for the table. The module
// is never closed: its libraries keep threads and exit handlers of their own.
template <typename table>
const table* load(const char* file, const char* entry, const char* what, std::string& error) {
    // Beside the program (a build), beside it in an installation wherever its prefix is, and
    // where the build would install them.
    const std::string here = program_folder();
    const std::string folders[] = {here, here.empty() ? here : here + "/../" VARNOLO_MODULE_RELDIR,
                                   VARNOLO_MODULE_DIR};
    const std::string cannot = std::string("the ") + what + " module cannot be loaded: ";
    std::string looked;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string path = folder + "/" + file;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            looked += (looked.empty() ? "" : " or ") + folder;
            continue;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = cannot + dlerror();
            return nullptr;
        }
        using entry_call = const table* (*)();
        auto call = reinterpret_cast<entry_call>(dlsym(handle, entry));
        const table* t = call ? call() : nullptr;
        if (!t || t->abi_version != module_abi_version) {
            error = cannot + path + " is not a module of this build";
            return nullptr;
        }
        return t;
    }
    error = cannot + "no " + file + " in " + looked;
    return nullptr;
}

// A module's table once loaded; the reason it cannot be, once tried and failed.
template <typename table> struct module_slot {
    const table* loaded = nullptr;
    bool tried = false;
    std::string failure;

    const table* get(const char* file, const char* entry, const char* what, std::string& error) {
        if (!tried) {
            tried = true;
            loaded = load<table>(file, entry, what, failure);
        }
        if (!loaded) error = failure;
        return loaded;
    }
};

module_slot<window_module> window_slot;
module_slot<instrument_module> instrument_slot;

} // namespace

const window_module* load_window_module(std::string& error) {
    return window_slot.get(VARNOLO_WINDOW_MODULE, "varnolo_window_module", "window", error);
}

const instrument_module* load_instrument_module(std::string& error) {
    return instrument_slot.get(VARNOLO_INSTRUMENT_MODULE, "varnolo_instrument_module", "instrument",
                               error);
}

// The window's calls.

bool open_sdl_window(const song_files* song, display& screen, key_source& keys,
                     std::string& error) {
    const window_module* m = load_window_module(error);
    return m && m->open_sdl_window(song, screen, keys, error);
}

void close_sdl_window() {
    // A window was only ever opened by a loaded module.
    if (window_slot.loaded) window_slot.loaded->close_sdl_window();
}

// The instrument's calls. Those given an instrument have the module loaded: it made it.

bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m && m->open_synth_backend(soundfont, label, backend, error);
}

bool open_wav_backend(const std::string& path, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m && m->open_wav_backend(path, soundfont, label, backend, error);
}

bool check_soundfont(const std::string& soundfont, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m && m->check_soundfont(soundfont, error);
}

instrument* instrument_open(const std::string& soundfont, std::string& error) {
    const instrument_module* m = load_instrument_module(error);
    return m ? m->instrument_open(soundfont, error) : nullptr;
}

bool instrument_start_audio(instrument* in, std::string& error) {
    return instrument_slot.loaded->instrument_start_audio(in, error);
}

void instrument_read_byte(instrument* in, midi_reader& reader, uint8_t value) {
    instrument_slot.loaded->instrument_read_byte(in, reader, value);
}

void instrument_render(instrument* in, int frames, float* left, float* right) {
    instrument_slot.loaded->instrument_render(in, frames, left, right);
}

void instrument_close(instrument* in) {
    if (in) instrument_slot.loaded->instrument_close(in);
}
