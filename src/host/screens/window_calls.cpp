// The host's calls into the window module, which is loaded by the first of them.
#include "host/screens/window.h"

#ifndef VARNOLO_WINDOW_MODULE
#define VARNOLO_WINDOW_MODULE "varnolo-sdl.so"
#endif

namespace {

module_slot window_slot{VARNOLO_WINDOW_MODULE, "varnolo_window_module", "window", "the window"};

} // namespace

const window_module* load_window_module(std::string& error) {
    return static_cast<const window_module*>(load_module(window_slot, error));
}

bool open_sdl_window(const song_files* song, const now_playing* place, window_scaling scaling,
                     display& screen, key_source& keys, std::string& error) {
    const window_module* m = load_window_module(error);
    return m && m->open(song, place, scaling, screen, keys, error);
}

void close_sdl_window() {
    // A window was only ever opened by a loaded module.
    if (window_slot.loaded) static_cast<const window_module*>(window_slot.loaded)->close();
}
