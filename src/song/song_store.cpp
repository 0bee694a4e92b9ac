// The song store: the song image, finding and copying the file into it, the chunk
// checks and the time base.
#include "song/song_store.h"
#include "machine/dos.h"
#include "sequencer/meta_handlers.h"
#include "sequencer/playback_stop.h"
#include "song/time_base.h"
#include <algorithm>
#include <cstdlib>
#include <string>

void allocate_song_buffer() {
    // Zeroed, so whatever lies beyond the file's last piece is defined.
    auto* block = static_cast<uint8_t*>(std::calloc(1, song_image_size));
    if (!block) {
        static const char message[] = "MemoryError \n";
        dos_write_handle(dos_standard_output, message, sizeof message - 1);
        dos_terminate(1);
    }
    song_cursor.read_pos = block;
    song_cursor.track_start = block;
    song_cursor.buffer = block;
    song_length = 0;
    init_meta_handlers();
    install_meta_handlers();
}

uint16_t load_song(const char* name) {
    // The name is used whole, however long it is. An empty name opens nothing: with only a
    // suffix to go by it would find a hidden file such as ".mid".
    const std::string base = name;
    if (base.empty()) return 0;
    for (const char* suffix : {"", ".mid", ".std"}) {
        uint16_t file = 0;
        if (dos_open_file((base + suffix).c_str(), &file) == 0) {
            copy_file_to_image(file);
            return 1;
        }
    }
    return 0;
}

// The length of the file, cut to what the image holds; 0 when the file system cannot say.
static int32_t loadable_length(uint16_t file) {
    const int32_t length = dos_file_length(file);
    if (length <= 0) return 0;
    return std::min(length, song_image_size);
}

void copy_file_to_image(uint16_t file) {
    const int32_t length = loadable_length(file);
    // Zeroed, so the tail of the last piece of a file shorter than one piece is defined.
    uint8_t staging[song_piece_size] = {};
    uint8_t* destination = song_cursor.buffer;
    // Whole pieces: after the last, short read the rest of the piece repeats what the staging
    // area held before. The length is at most the image size, so no piece passes its end.
    for (int32_t remaining = length; remaining > 0; remaining -= song_piece_size) {
        (void)dos_read_handle(file, staging, song_piece_size);
        std::copy(staging, staging + song_piece_size, destination);
        destination += song_piece_size;
    }
    song_length = length;
    dos_close_file(file);
}

int16_t match_tag(const uint8_t* position, const char* tag, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
        if (position[i] != static_cast<uint8_t>(tag[i])) return 1;
    }
    return 0;
}

uint16_t read_be16(const uint8_t* position) {
    return static_cast<uint16_t>(position[0] * 256 + position[1]);
}

uint16_t parse_header_chunk(song_cursor_t& cursor) {
    uint8_t* p = cursor.read_pos;
    if (match_tag(p, "MThd", 4) != 0) return 0xFFFF;
    p += 4 + 4; // the tag, then the header length, which is not read
    const uint16_t format = read_be16(p);
    p += 2 + 2; // the format, then the number of tracks, which is not read
    file_time_base = static_cast<int16_t>(read_be16(p));
    effective_time_base = halve_time_base(file_time_base, cursor.ticks_per_interrupt);
    cursor.read_pos = p + 2;
    return format;
}

uint16_t parse_track_chunk(song_cursor_t& cursor) {
    if (match_tag(cursor.read_pos, "MTrk", 4) != 0) return 0xFFFF;
    cursor.read_pos += 4 + 4; // the tag, then the track length, which is not read
    return 0;
}

uint16_t check_song() {
    if (song_length == 0) return 2;
    if (parse_header_chunk(song_cursor) == 0xFFFF) return 2;
    if (parse_track_chunk(song_cursor) == 0xFFFF) return 3;
    song_cursor.track_start = song_cursor.read_pos;
    song_loaded = 1;
    return 0;
}

void release_song() {
    if (playing) stop_playback();
    std::free(song_cursor.buffer);
    song_cursor.buffer = nullptr;
    song_cursor.track_start = nullptr;
    song_cursor.read_pos = nullptr;
    song_length = 0;
}
