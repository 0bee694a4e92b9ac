// The window module's entry: the table of the SDL window's calls.
#include "host/modules.h"

extern "C" __attribute__((visibility("default"))) const window_module* varnolo_window_module() {
    static constexpr window_module table = {module_abi_version, open_sdl_window, close_sdl_window};
    return &table;
}
