// The built-in instrument. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool open_synth_backend(const std::string&, serial_backend& backend, std::string&) {
    return open_null_backend(backend);
}
bool open_wav_backend(const std::string&, const std::string&, serial_backend& backend,
                      std::string&) {
    return open_null_backend(backend);
}
std::string default_soundfont() { return {}; }
