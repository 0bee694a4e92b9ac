// The song store's globals, and their start values: the state before the first run, put back
// for each run after it.
#include "song/song_globals.h"
#include "song/song_store.h"

song_cursor_t song_cursor;
uint8_t song_loaded;
int16_t file_time_base;
int16_t effective_time_base;
int16_t time_base_ceiling;
int32_t song_length;
int32_t song_image_size;

void reset_song_globals() {
    song_cursor = {};
    song_loaded = 0;
    file_time_base = 48;
    effective_time_base = 48;
    time_base_ceiling = 120;
    song_length = 0;
    song_image_size = program_image_size; // the host asks for its own before each run
}

static const bool song_globals_started = (reset_song_globals(), true);
