// Keys from the terminal. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool open_terminal_keys(key_source&, std::string& error) {
    error = "no terminal keys yet";
    return false;
}
