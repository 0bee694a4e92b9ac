// The song as the sequencer reads it: the cursor over the image, whether a checked song is
// loaded, and the loaded length that bounds every read.
#pragma once
#include <cstdint>

// The size of the song image, a whole number of the store's 16384-byte pieces: the program's
// own 128 KB unless the host asks for another before the run (control_set_image_size).
constexpr int32_t program_image_size = 0x20000;
extern int32_t song_image_size;

// Positions are pointers into the image block.
struct song_cursor_t {
    uint8_t* buffer;
    uint8_t* track_start;
    uint8_t* read_pos;
    uint8_t running_status;
    int16_t ticks_per_interrupt;
    uint8_t end_of_track;
};

extern song_cursor_t song_cursor;
extern uint8_t song_loaded;
// Bytes of the file that were loaded into the image (at most song_image_size); reads of the
// song stop here.
extern int32_t song_length;
