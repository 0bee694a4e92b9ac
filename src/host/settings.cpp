// Settings start-up. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool read_settings(machine_wiring&) { return true; }
bool open_serial_backend(const std::string&, const std::string&, bool, serial_backend& backend,
                         std::string&) {
    return open_null_backend(backend);
}
