// The JACK module's entry: the record of the calls the host makes into it.
#include "host/line/jack_module.h"
#include "host/line/jack_backend.h"
#include "host/line/jack_inputs.h"

extern "C" __attribute__((visibility("default"))) const jack_module* varnolo_jack_module() {
    static constexpr jack_module record = {
        {module_abi_version}, jack_backend_open, jack_inputs_list};
    return &record;
}
