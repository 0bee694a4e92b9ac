// The song store: the song image, the cursor over it, loading and the chunk checks.
#pragma once
#include "song/song_view.h"
#include "song/time_base.h"
#include <cstdint>

constexpr int32_t song_piece_size = 0x4000;

extern int16_t file_time_base;
extern int16_t time_base_ceiling;

void allocate_song_buffer();
uint16_t load_song(const char* name);
void copy_file_to_image(uint16_t file); // a DOS file handle; closed on return
uint16_t check_song();
uint16_t parse_header_chunk(song_cursor_t& cursor);
uint16_t parse_track_chunk(song_cursor_t& cursor);
int16_t match_tag(const uint8_t* position, const char* tag, int16_t count);
uint16_t read_be16(const uint8_t* position);
void release_song();
