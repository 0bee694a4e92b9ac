// The song store: the 128 KB song image, the cursor over it, loading and the chunk checks.
#pragma once
#include <cstdint>

constexpr int32_t song_image_size = 0x20000;
constexpr int32_t song_piece_size = 0x4000;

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
extern int16_t file_time_base;
extern int16_t effective_time_base;
extern int16_t time_base_ceiling;
// Bytes of the file that were loaded into the image (at most song_image_size); reads of the
// song stop here.
extern int32_t song_length;

void allocate_song_buffer();
uint16_t load_song(const char* name);
void copy_file_to_image(uint16_t file); // a DOS file handle; closed on return
uint16_t check_song();
uint16_t parse_header_chunk(song_cursor_t& cursor);
uint16_t parse_track_chunk(song_cursor_t& cursor);
int16_t match_tag(const uint8_t* position, const char* tag, int16_t count);
uint16_t read_be16(const uint8_t* position);
void release_song();
