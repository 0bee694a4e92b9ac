// The song file as DOS serves it to the program: opened read-only without waiting (a named pipe
// without a writer cannot hold the start up), a directory not opened at all (so a folder named
// like the song does not hide its .mid file), read from a copy taken at the open.
#include "host/songs/song_files.h"
#include "host/process/host_messages.h"
#include "host/process/whole_file.h"
#include "host/songs/song_merge.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t largest_merged_file = largest_song_bytes; // read whole for a merge up to this
constexpr int song_handle = 1;

struct open_song {
    song_files* files;
    size_t read_at = 0;
    bool open = false;
};
open_song state;

const std::string too_large =
    " bytes, more than the " + std::to_string(largest_song_bytes) + " a song may have";

void refuse(song_files& files, const std::string& line) {
    files.refused = line;
    files.opened_bytes.clear();
}

// What the player says about the song it has just opened; a format 1 song of several tracks is
// merged into one when asked, or when its first track holds no note and nothing was asked. A
// song of several tracks that plays unmerged gets its hint for the screens.
void note_song(song_files& files, const std::string& name, off_t size) {
    std::vector<uint8_t>& b = files.opened_bytes;
    midi_header header;
    const bool read = read_midi_header(b, header) && header.track_chunks > 1;
    const std::string tracks = read ? std::to_string(header.track_chunks) : std::string();
    if (read && header.format == 2) {
        // Each track a sequence of its own, one after another: nothing to merge.
        host_say(name + ": a format 2 song of " + tracks +
                 " tracks, each a sequence of its own; only the first plays");
        files.play_hint = "only sequence 1 of " + tracks + " plays";
    } else if (read && header.format == 1) {
        const bool merge = files.merge == merge_choice::always ||
                           (files.merge == merge_choice::automatic && !first_track_holds_notes(b));
        files.play_hint = "only track 1 of " + tracks + " plays";
        if (!merge) {
            host_say(name + ": a format 1 song of " + tracks +
                     " tracks; only its first track plays (--merge plays them all)");
        } else if (size > largest_merged_file) {
            host_say(name + ": too large to merge; only its first track plays");
        } else {
            std::vector<uint8_t> merged;
            std::string error;
            if (merge_tracks(b, merged, error)) {
                b.swap(merged);
                files.play_hint.clear();
                if (files.merge == merge_choice::automatic)
                    host_say(name + ": a format 1 song of " + tracks +
                             " tracks whose first holds no note; all of them play merged "
                             "(--no-merge plays the first alone)");
                if (b.size() <= size_t(files.image_bytes)) return;
                if (files.image_cuts) {
                    host_say(name + ": merged, " + std::to_string(b.size()) +
                             " bytes; only the first " + std::to_string(files.image_bytes) +
                             " are loaded");
                    return;
                }
                refuse(files, name + ": merged, " + std::to_string(b.size()) + too_large);
                return;
            }
            host_say(name + ": cannot merge (" + error + "); only its first track plays");
        }
    }
    // Unmerged, the program reads no more than its image holds.
    if (b.size() > size_t(files.image_bytes)) b.resize(files.image_bytes);
    if (size > files.image_bytes && files.image_cuts)
        host_say(name + ": " + std::to_string(static_cast<long long>(size)) +
                 " bytes; only the first " + std::to_string(files.image_bytes) + " are loaded");
}

// The first bytes of a format 1 file: worth reading whole, to merge.
bool looks_like_format_1(const std::vector<uint8_t>& b) {
    return b.size() >= 10 && std::memcmp(b.data(), "MThd", 4) == 0 && b[8] == 0 && b[9] == 1;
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
    files.play_hint.clear();
    files.refused.clear();
    files.length_on_disk = -1;
    const off_t image = files.image_bytes;
    if (S_ISREG(info.st_mode) && !files.image_cuts && info.st_size > image) {
        // Not read at all: the program finds it empty, and the line says why.
        files.length_on_disk = static_cast<int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
        close(fd);
        refuse(files,
               name + ": " + std::to_string(static_cast<long long>(info.st_size)) + too_large);
        if (files.opened) files.opened(files.opened_bytes);
        state.read_at = 0;
        state.open = true;
        *handle = song_handle;
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        // What the image holds; a format 1 song that may be merged is read whole.
        bool read = read_whole(fd, files.opened_bytes,
                               static_cast<size_t>(std::min<off_t>(info.st_size, image)));
        if (read && files.merge != merge_choice::never && info.st_size > image &&
            info.st_size <= largest_merged_file && looks_like_format_1(files.opened_bytes)) {
            std::vector<uint8_t> rest;
            read = read_whole(fd, rest, static_cast<size_t>(info.st_size - image));
            files.opened_bytes.insert(files.opened_bytes.end(), rest.begin(), rest.end());
        }
        if (read)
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

void forget_opened_song(song_files& files) {
    files.attempts.clear();
    files.opened_name.clear();
    files.opened_bytes.clear();
    files.play_hint.clear();
    files.refused.clear();
    files.length_on_disk = -1;
    state.open = false;
    state.read_at = 0;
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
    if (!files.refused.empty()) return files.refused;
    if (files.length_on_disk < 0) return name + ": not a regular file";
    if (b.empty()) return name + ": the file is empty";
    if (b.size() < 4 || std::memcmp(b.data(), "MThd", 4) != 0)
        return name + ": not a MIDI file (it does not begin with MThd)";
    return name + ": no track chunk (MTrk) right after the MIDI header";
}
