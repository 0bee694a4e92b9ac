// Capture and null backends. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool open_null_backend(serial_backend& backend) {
    backend = serial_backend{};
    return true;
}
bool open_capture_backend(const std::string&, serial_backend& backend, std::string&) {
    return open_null_backend(backend);
}
