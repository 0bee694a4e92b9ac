// The SDL2 window, a module loaded on first use: a display and a key source in one.
#pragma once
#include "host/process/modules.h"
#include "host/screens/window_layout.h"
#include "machine/machine.h"
#include <string>

struct song_files;
struct now_playing;

// The window module's record; its entry is the one name the module exports.
struct window_module : module_record {
    bool (*open)(const song_files* song, const now_playing* place, window_scaling scaling,
                 display& screen, key_source& keys, std::string& error);
    void (*close)();
};
extern "C" const window_module* varnolo_window_module();

// Opens the window, scaling the screen as asked; closed by close_sdl_window. The title names the
// song that `song` records as opened, with its place in the list and whether it is paused from
// `place` (both must outlive the window; null for none). False with a reason, also when the
// module cannot be loaded.
bool open_sdl_window(const song_files* song, const now_playing* place, window_scaling scaling,
                     display& screen, key_source& keys, std::string& error);
// Closes the window; nothing when none was opened.
void close_sdl_window();
// The module's record, loaded on the first call; nullptr and the reason when it cannot be.
const window_module* load_window_module(std::string& error);
