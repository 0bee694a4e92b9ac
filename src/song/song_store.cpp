// The song store. // Placeholder so the tree links; its owner replaces it.
#include "song/song_store.h"
song_cursor_t song_cursor{};
uint8_t song_loaded = 0;
int16_t file_time_base = 48;
int16_t effective_time_base = 48;
int16_t time_base_ceiling = 120;
int32_t song_length = 0;
void allocate_song_buffer() {}
uint16_t load_song(const char*) { return 0; }
void copy_file_to_image(std::FILE*) {}
uint16_t check_song() { return 2; }
uint16_t parse_header_chunk(song_cursor_t&) { return 0xFFFF; }
uint16_t parse_track_chunk(song_cursor_t&) { return 0xFFFF; }
int16_t match_tag(const uint8_t*, const char*, int16_t) { return 1; }
uint16_t read_be16(const uint8_t*) { return 0; }
void release_song() {}
