// Serial and MIDI devices. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool open_device_backend(const std::string&, serial_backend& backend, std::string&) {
    return open_null_backend(backend);
}
