// The instrument module's entry: the table of the built-in instrument's calls and of the two
// serial backends made of it.
#include "host/modules.h"

extern "C" __attribute__((visibility("default"))) const instrument_module*
varnolo_instrument_module() {
    static constexpr instrument_module table = {
        module_abi_version,   open_synth_backend, open_wav_backend,
        check_soundfont,      instrument_open,    instrument_start_audio,
        instrument_read_byte, instrument_render,  instrument_close,
    };
    return &table;
}
