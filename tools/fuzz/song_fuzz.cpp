// A libFuzzer target: any bytes as a loaded song, checked and, when they pass, played to the end
// (or for half a minute of virtual time) on a fresh virtual machine, then stopped. Built with
// clang when VARNOLO_FUZZ is on; run as `song_fuzz CORPUS_DIR` with the demonstration songs as
// seeds.
#include "console/channel_strips.h"
#include "host/host.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "pc/serial_port.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    machine_start(wiring);
    reset_program_globals();
    allocate_song_buffer();
    init_strips();

    // As the loader leaves the image: the file's bytes, zeros after them.
    const size_t length = std::min(size, static_cast<size_t>(song_image_size));
    std::memset(song_cursor.buffer, 0, song_image_size);
    std::memcpy(song_cursor.buffer, data, length);
    song_length = static_cast<int32_t>(length);
    song_cursor.read_pos = song_cursor.track_start = song_cursor.buffer;

    if (length > 0 && check_song() == 0) {
        start_playback();
        while (playing && machine_now() < 30 * units_per_second) {
            service_playback();
            cpu_relax();
        }
    }
    release_song(); // stops a song that still plays
    machine_shutdown();
    return 0;
}
