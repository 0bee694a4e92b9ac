// The instrument module's entry: the record of the calls the host makes into it.
#include "host/line/instrument_module.h"
#include "host/line/instrument.h"
#include "host/line/synth_backend.h"
#include "host/line/wav_backend.h"

extern "C" __attribute__((visibility("default"))) const instrument_module*
varnolo_instrument_module() {
    static constexpr instrument_module record = {{module_abi_version},
                                                 synth_backend_open,
                                                 wav_backend_open,
                                                 instrument_check_soundfont,
                                                 synth_backend_choose_programs};
    return &record;
}
