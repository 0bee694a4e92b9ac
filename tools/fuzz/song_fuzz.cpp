// A libFuzzer target: any bytes as a loaded song, checked and, when they pass, played to the end
// (or for half a minute of virtual time) on a fresh virtual machine, then stopped; the line must
// end with the stop's reset and the port closed. Built with clang when VARNOLO_FUZZ is on; run
// as `song_fuzz -dict=tools/fuzz/midi.dict CORPUS_DIR` with tests/fuzz_corpus/song as seeds.
#include "console/channel_strips.h"
#include "line_check.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    line_check com1{"COM1"}, com2{"COM2"};
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.com[0] = com1.backend();
    wiring.com[1] = com2.backend();
    machine_start(wiring);
    reset_program_globals();
    allocate_song_buffer();
    init_strips();

    // As the loader leaves the image: the file's bytes, zeros after them.
    const size_t length = std::min(size, static_cast<size_t>(song_image_size));
    std::memcpy(song_cursor.buffer, data, length);
    song_length = static_cast<int32_t>(length);

    if (length > 0 && check_song() == 0) {
        start_playback();
        while (playing && machine_now() < 30 * units_per_second) {
            service_playback();
            cpu_relax();
        }
    }
    release_song(); // stops a song that still plays
    machine_shutdown();
    com1.expect_stopped();
    com2.expect_stopped();
    reset_program_globals();
    return 0;
}
