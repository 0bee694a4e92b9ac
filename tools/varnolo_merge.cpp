// varnolo-merge: writes the tracks of a format 1 MIDI file merged into the one track of a
// format 0 file.
#include "host/songs/song_length.h"
#include "host/songs/song_merge.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

#ifndef VARNOLO_VERSION
// Used when the build passes no version of its own.
#define VARNOLO_VERSION "0"
#endif

// The sizes here are plain text, while say_cut prints largest_song_bytes and program_image_bytes,
// so a change to those constants does not reach this help.
constexpr const char* usage = "usage: varnolo-merge IN OUT\n"
                              "Writes the tracks of the format 1 MIDI file IN, merged into one\n"
                              "track, to OUT as a format 0 file. OUT is written only on success.\n"
                              "The player plays a file of up to 67108864 bytes whole; with\n"
                              "--image=131072 it loads only the first 131072 bytes.\n"
                              "\n"
                              "  -h, --help     show this help, then quit\n"
                              "  -V, --version  show the version, then quit\n"
                              "\n"
                              "Exit status: 0 merged; 1 IN cannot be read or merged, or OUT\n"
                              "cannot be written; 2 wrong usage.\n";
constexpr const char* usage_hint = "Try 'varnolo-merge --help'.\n";

// Appends to bytes without clearing it, so the caller hands in an empty vector. After a failed
// read it may hold the part read so far. An empty file counts as read, and merge_tracks gets no
// bytes.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    uint8_t block[65536];
    size_t got = 0;
    // A short block is kept as it comes: 70000 bytes arrive as 65536, then 4464, then 0. Zero
    // means either the end or an error, which only ferror tells apart.
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool failed = std::ferror(in) != 0;
    // Taken before fclose, which may change errno.
    const int saved = errno;
    std::fclose(in);
    if (failed) reason = std::strerror(saved);
    return !failed;
}

// A write that fails part way leaves no half-written file behind.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason) {
    // Opening empties an existing file at once, so main comes here only after the merge has
    // succeeded. The input is in memory and closed by then, so IN and OUT may name the same file.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int saved = errno;
    // fclose writes out what is still buffered, so a full disk may show only here. It runs in
    // either case, but its error is taken only if fwrite had none, which keeps the first cause.
    if (std::fclose(out) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        reason = std::strerror(saved);
        // Only a regular file is removed; a device or pipe named as OUT stays.
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
    }
    return written;
}

// A merged file longer than the player takes is still written, for other programs: beyond the
// largest song the player refuses it; beyond the program's own image, that image (asked for
// with --image) plays it only to where it ends, which is said with the time of the cut.
void say_cut(const std::string& path, const std::vector<uint8_t>& merged) {
    if (merged.size() > size_t{largest_song_bytes}) {
        std::fprintf(stderr,
                     "varnolo-merge: %s: %zu bytes; the player refuses a song of more "
                     "than %d\n",
                     path.c_str(), merged.size(), largest_song_bytes);
        return;
    }
    std::fprintf(stderr,
                 "varnolo-merge: %s: %zu bytes; with --image=%d the player loads only the first "
                 "%d",
                 path.c_str(), merged.size(), program_image_bytes, program_image_bytes);
    // The same bytes are timed twice, up to the image's size and to their end. If either time is
    // not finite, the clause is left out and the line still gets its newline below.
    const double played = song_seconds(merged, program_image_bytes);
    const double whole = song_seconds(merged, merged.size());
    if (std::isfinite(played) && std::isfinite(whole))
        std::fprintf(stderr, ", so it stops at %.1f s of the song's %.1f s", played, whole);
    std::fputs("\n", stderr);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as paths, and after "--" everything does: "--
        // -a.mid b.mid" gives two paths.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version" || arg == "-V") {
            std::printf("varnolo-merge %s\n", VARNOLO_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "varnolo-merge: unknown option '%s'\n%s", arg.c_str(), usage_hint);
            return 2;
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "varnolo-merge: expected two files, IN and OUT\n%s", usage_hint);
        return 2;
    }
    const std::string& in_path = paths[0];
    const std::string& out_path = paths[1];
    std::vector<uint8_t> file, merged;
    std::string reason;
    // A failed read skips the merge, so reason holds the message of the step that failed.
    if (!read_file(in_path, file, reason) || !merge_tracks(file, merged, reason)) {
        std::fprintf(stderr, "varnolo-merge: %s: %s\n", in_path.c_str(), reason.c_str());
        return 1;
    }
    if (!write_file(out_path, merged, reason)) {
        std::fprintf(stderr, "varnolo-merge: %s: %s\n", out_path.c_str(), reason.c_str());
        return 1;
    }
    // A file of exactly program_image_bytes gets no note. The note leaves the exit status at 0,
    // since OUT is already written.
    if (merged.size() > size_t{program_image_bytes}) say_cut(out_path, merged);
    return 0;
}
