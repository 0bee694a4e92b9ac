// The song store: the 128 KB song image, finding and copying the file into it, the chunk
// checks and the time base.
#include "song/song_store.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/playback.h"
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

song_cursor_t song_cursor{};
uint8_t song_loaded = 0;
int16_t file_time_base = 48;
int16_t effective_time_base = 48;
int16_t time_base_ceiling = 120;
int32_t song_length = 0;

void allocate_song_buffer() {
    // Zeroed, so whatever lies beyond the file's last piece is defined.
    auto* block = static_cast<uint8_t*>(std::calloc(1, song_image_size));
    if (!block) {
        std::printf("MemoryError \n");
        std::fflush(stdout);
        std::exit(1);
    }
    song_cursor.read_pos = block;
    song_cursor.track_start = block;
    song_cursor.buffer = block;
    song_length = 0;
    init_meta_handlers();
    install_meta_handlers();
}

// Opens a name read-only. Non-blocking, so that a named pipe without a writer cannot hold the
// player up; for a regular file the flag changes nothing. A directory is no file and does not
// open, so a folder named like the song does not hide the song's ".mid" file.
static std::FILE* open_song_file(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

uint16_t load_song(const char* name) {
    // The name is used whole, however long it is. An empty name opens nothing: with only a
    // suffix to go by it would find a hidden file such as ".mid".
    const std::string base = name;
    if (base.empty()) return 0;
    for (const char* suffix : {"", ".mid", ".std"}) {
        if (std::FILE* file = open_song_file(base + suffix)) {
            copy_file_to_image(file);
            return 1;
        }
    }
    return 0;
}

// The length of a regular file, cut to what the image holds; 0 for anything else (a
// directory, a device, a pipe) and when the file system cannot say.
static int32_t loadable_length(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 0;
    return static_cast<int32_t>(std::min<off_t>(info.st_size, song_image_size));
}

void copy_file_to_image(std::FILE* file) {
    const int32_t length = loadable_length(file);
    // Zeroed, so the tail of the last piece of a file shorter than one piece is defined.
    uint8_t staging[song_piece_size] = {};
    uint8_t* destination = song_cursor.buffer;
    // Whole pieces: after the last, short read the rest of the piece repeats what the staging
    // area held before. The length is at most the image size, so no piece passes its end.
    for (int32_t remaining = length; remaining > 0; remaining -= song_piece_size) {
        (void)std::fread(staging, 1, song_piece_size, file);
        std::copy(staging, staging + song_piece_size, destination);
        destination += song_piece_size;
    }
    song_length = length;
    std::fclose(file);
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
    cursor.ticks_per_interrupt = 1;
    file_time_base = static_cast<int16_t>(read_be16(p));
    effective_time_base = file_time_base;
    while (effective_time_base > time_base_ceiling) {
        effective_time_base = static_cast<int16_t>(effective_time_base / 2);
        cursor.ticks_per_interrupt = static_cast<int16_t>(cursor.ticks_per_interrupt * 2);
    }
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
