// The song file as DOS serves it to the program: opened read-only without waiting (a named pipe
// without a writer cannot hold the start up), a directory not opened at all (so a folder named
// like the song does not hide its .mid file), read from a copy taken at the open.
#include "host/songs/song_files.h"
#include "host/songs/song_merge.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t largest_merged_file = 64 << 20; // read whole for a merge up to this size
constexpr int song_handle = 1;

struct open_song {
    song_files* files;
    size_t read_at = 0;
    bool open = false;
};
open_song state;

bool read_all(int fd, std::vector<uint8_t>& into, size_t limit) {
    into.clear();
    uint8_t block[16384];
    while (into.size() < limit) {
        const ssize_t n = read(fd, block, std::min(sizeof block, limit - into.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        into.insert(into.end(), block, block + n);
    }
    return true;
}

// What the player says on standard error about the song it has just opened; a format 1 song
// of several tracks is merged into one when asked.
void note_song(song_files& files, const std::string& name, off_t size) {
    std::vector<uint8_t>& b = files.opened_bytes;
    midi_header header;
    if (read_midi_header(b, header) && header.format == 1 && header.track_chunks > 1) {
        if (!files.merge) {
            std::fprintf(stderr,
                         "varnolo: %s: a format 1 song of %d tracks; only its first track plays "
                         "(--merge plays them all)\n",
                         name.c_str(), header.track_chunks);
        } else if (size > largest_merged_file) {
            std::fprintf(stderr, "varnolo: %s: too large to merge; only its first track plays\n",
                         name.c_str());
        } else {
            std::vector<uint8_t> merged;
            std::string error;
            if (merge_tracks(b, merged, error)) {
                b.swap(merged);
                if (b.size() > size_t{song_image_bytes})
                    std::fprintf(stderr,
                                 "varnolo: %s: merged, %zu bytes; only the first %d are loaded\n",
                                 name.c_str(), b.size(), song_image_bytes);
                return;
            }
            std::fprintf(stderr, "varnolo: %s: cannot merge (%s); only its first track plays\n",
                         name.c_str(), error.c_str());
        }
    }
    if (size > song_image_bytes)
        std::fprintf(stderr, "varnolo: %s: %lld bytes; only the first %d are loaded\n",
                     name.c_str(), static_cast<long long>(size), song_image_bytes);
}

bool open_file(void*, const std::string& name, int* handle, int* error) {
    song_files& files = *state.files;
    files.attempts.push_back({name, 0});
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        files.attempts.back().error = *error = EISDIR;
        return false;
    }
    if (fd < 0) {
        files.attempts.back().error = *error = errno;
        return false;
    }
    files.opened_name = name;
    files.opened_bytes.clear();
    files.length_on_disk = -1;
    if (S_ISREG(info.st_mode)) {
        const size_t limit =
            files.merge && info.st_size <= largest_merged_file
                ? static_cast<size_t>(info.st_size)
                : static_cast<size_t>(std::min<off_t>(info.st_size, song_image_bytes));
        if (read_all(fd, files.opened_bytes, limit))
            files.length_on_disk = static_cast<int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
    }
    close(fd);
    note_song(files, name, files.length_on_disk < 0 ? 0 : info.st_size);
    if (files.opened) files.opened(files.opened_bytes);
    state.read_at = 0;
    state.open = true;
    *handle = song_handle;
    return true;
}

int32_t read_file(void*, int, uint8_t* into, int32_t count) {
    const std::vector<uint8_t>& b = state.files->opened_bytes;
    if (!state.open || state.read_at >= b.size()) return 0;
    const size_t n = std::min(b.size() - state.read_at, static_cast<size_t>(count));
    std::memcpy(into, b.data() + state.read_at, n);
    state.read_at += n;
    return static_cast<int32_t>(n);
}

int32_t file_length(void*, int) {
    const song_files& files = *state.files;
    if (!state.open || files.length_on_disk < 0) return -1;
    return static_cast<int32_t>(std::min<size_t>(files.opened_bytes.size(), INT32_MAX));
}

void close_file(void*, int) {
    state.open = false;
}

} // namespace

file_system song_file_system(song_files& files) {
    state = open_song{&files};
    return file_system{&files, open_file, read_file, file_length, close_file};
}

std::string song_load_failure(const song_files& files) {
    if (files.attempts.empty()) return "no song name was given";
    if (files.opened_name.empty()) {
        std::string names;
        for (size_t i = 0; i < files.attempts.size(); ++i) {
            if (i > 0) names += i + 1 == files.attempts.size() ? " or " : ", ";
            names += "'" + files.attempts[i].name + "'";
        }
        const int error = files.attempts.front().error;
        bool same = true;
        for (const song_file_attempt& a : files.attempts) same = same && a.error == error;
        std::string line = "cannot open the song: no file " + names;
        if (same) return line + " (" + std::strerror(error) + ")";
        line = "cannot open the song: ";
        for (size_t i = 0; i < files.attempts.size(); ++i) {
            const song_file_attempt& a = files.attempts[i];
            line += (i > 0 ? ", '" : "'") + a.name + "' (" + std::strerror(a.error) + ")";
        }
        return line;
    }
    const std::vector<uint8_t>& b = files.opened_bytes;
    const std::string& name = files.opened_name;
    if (files.length_on_disk < 0) return name + ": not a regular file";
    if (b.empty()) return name + ": the file is empty";
    if (b.size() < 4 || std::memcmp(b.data(), "MThd", 4) != 0)
        return name + ": not a MIDI file (it does not begin with MThd)";
    return name + ": no track chunk (MTrk) right after the MIDI header";
}
