// The ALSA module's entry: the record of the calls the host makes into it.
#include "host/line/alsa_module.h"
#include "host/line/alsa_backend.h"

extern "C" __attribute__((visibility("default"))) const alsa_module* varnolo_alsa_module() {
    static constexpr alsa_module record = {
        {module_abi_version}, alsa_backend_open, alsa_ports_list};
    return &record;
}
