// The SDL2 window. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool open_sdl_window(display&, key_source&, std::string& error) {
    error = "no window yet";
    return false;
}
