// The songs of a run: folders and playlists put out into song files, natural order, and seeded
// orders.
#include "host/songs/song_list.h"
#include "host/process/whole_file.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Playlists inside playlists (or a list that names itself) end this deep.
constexpr int deepest_list = 8;
// A playlist is read up to this size; a longer file is no list of songs.
constexpr size_t largest_playlist = 4 << 20;

// Changes only the ASCII letters A to Z, whatever the locale; bytes of other characters, such as
// UTF-8 sequences, pass through as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The tail must be given in lower case, since only the text is lowered. Something has to stand
// before the tail, so a name that is just ".mid" does not match.
bool ends_with_ignoring_case(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(text[text.size() - n + i]) != tail[i]) return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Without a slash the result is empty, which joined() takes as "leave the name alone". A file in
// the root gives "/": "/a.m3u" leads to "/", "x/a.m3u" to "x".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links. A path that cannot be examined counts as no folder, so expand() goes on
// to treat it as a playlist or a song.
bool is_folder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The MIDI files of a folder in natural order, or false with the reason.
bool folder_songs(const std::string& folder, std::vector<std::string>& songs, std::string& why) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !is_midi_file_name(name)) continue;
        // A folder named like a song is left out, not descended into.
        if (is_folder(joined(folder, name))) continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir gives names in no useful order. Only this folder's names are sorted; they then go
    // after the songs already in the list.
    std::sort(names.begin(), names.end(), natural_less);
    for (const std::string& name : names) songs.push_back(joined(folder, name));
    return true;
}

bool read_playlist(const std::string& path, std::string& text, std::string& why) {
    // Without waiting: a named pipe that nobody writes cannot hold the start up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = "not a regular file";
        return false;
    }
    // One byte more than the limit is asked for, so that a file over the limit can be told from
    // one that just fills it.
    const bool read = read_whole(fd, text, largest_playlist + 1);
    // Kept before close(), which may change errno.
    const int read_error = errno;
    close(fd);
    if (!read) {
        why = std::strerror(read_error);
        return false;
    }
    if (text.size() > largest_playlist) {
        why = "too large for a playlist";
        return false;
    }
    return true;
}

// Appends to songs in the order met and notes problems without stopping, so one bad entry does not
// lose the rest. Arguments come in at depth 0 and each playlist adds one. A list holding one song
// and its own name is read at depths 0 to 7, giving that song eight times, and ends at depth 8
// with one problem.
void expand(const std::string& arg, int depth, std::vector<std::string>& songs,
            std::vector<std::string>& problems) {
    std::string why;
    if (is_folder(arg)) {
        const size_t before = songs.size();
        if (!folder_songs(arg, songs, why))
            problems.push_back(arg + ": the folder cannot be read (" + why + ")");
        else if (songs.size() == before)
            problems.push_back(arg +
                               ": no MIDI file (.mid, .midi, .smf, .kar, .std) in the folder");
        return;
    }
    if (!is_playlist_name(arg)) {
        // Not checked for existence here: a missing file still takes its place in the list.
        songs.push_back(arg);
        return;
    }
    std::string text;
    if (depth >= deepest_list) {
        problems.push_back(arg + ": playlists nested too deep; skipped");
        return;
    }
    if (!read_playlist(arg, text, why)) {
        problems.push_back(arg + ": the playlist cannot be read (" + why + ")");
        return;
    }
    const std::vector<std::string> entries = playlist_entries(text, folder_of(arg));
    if (entries.empty()) problems.push_back(arg + ": no song in the playlist");
    for (const std::string& entry : entries) expand(entry, depth + 1, songs, problems);
}

} // namespace

bool is_midi_file_name(const std::string& name) {
    for (const char* tail : {".mid", ".midi", ".smf", ".kar", ".std"})
        if (ends_with_ignoring_case(name, tail)) return true;
    return false;
}

bool is_playlist_name(const std::string& name) {
    return ends_with_ignoring_case(name, ".m3u") || ends_with_ignoring_case(name, ".m3u8");
}

// Runs of digits compare by value and the rest by lowered letters, so "song2" comes before
// "song10": one digit against two.
bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Whole runs of digits, by value: leading zeros left out, then the longer is larger.
            size_t i_end = i, j_end = j;
            while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
            while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
            // The last digit of a run is always kept, so "000" is compared as "0".
            size_t i_value = i, j_value = j;
            while (i_value + 1 < i_end && a[i_value] == '0') ++i_value;
            while (j_value + 1 < j_end && b[j_value] == '0') ++j_value;
            const size_t i_length = i_end - i_value, j_length = j_end - j_value;
            if (i_length != j_length) return i_length < j_length;
            const int order = a.compare(i_value, i_length, b, j_value, j_length);
            if (order != 0) return order < 0;
            i = i_end;
            j = j_end;
            continue;
        }
        const char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned, so bytes above 127 sort after ASCII even where char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    // When one name is the beginning of the other, the shorter comes first.
    if (i < a.size() || j < b.size()) return j < b.size();
    // Names equal so far may still differ in case or leading zeros, as "7" and "007" do. The plain
    // comparison settles them, so the sorted order does not depend on how the folder was read.
    return a < b;
}

std::vector<std::string> playlist_entries(const std::string& text, const std::string& folder) {
    std::vector<std::string> entries;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first name.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment needs its # in the first column. Blanks around a name are kept as part of it.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        entries.push_back(line[0] == '/' ? line : joined(folder, line));
    }
    return entries;
}

std::vector<std::string> expand_songs(const std::vector<std::string>& args,
                                      std::vector<std::string>& problems) {
    std::vector<std::string> songs;
    for (const std::string& arg : args) expand(arg, 0, songs, problems);
    return songs;
}

uint64_t song_shuffle::next() {
    // SplitMix64: every seed, even 0, gives a full stream.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The upper half of the 128-bit product is the result, from 0 to bound - 1. The threshold is 2^64
// modulo bound, 1 for a bound of 3, and draws whose lower half falls below it are taken again. It
// is itself below bound, so the division is needed only when the lower half is too.
uint64_t song_shuffle::below(uint64_t bound) {
    // A multiply and a rejection of the few values that would favour some results.
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
    if (static_cast<uint64_t>(m) < bound) {
        const uint64_t threshold = (0 - bound) % bound;
        while (static_cast<uint64_t>(m) < threshold)
            m = static_cast<unsigned __int128>(next()) * bound;
    }
    return static_cast<uint64_t>(m >> 64);
}

// Shuffles from the back, swapping each place with one drawn from those up to and including
// itself. The generator's state carries over between calls, so successive passes get fresh draws,
// while the same seed and list sizes repeat the same series of orders.
std::vector<size_t> song_shuffle::next_order(size_t n) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[below(i)]);
    return order;
}

uint64_t random_seed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // Reached when the system has no random bytes ready without waiting. The process id goes into
    // the upper half, so that runs started at the same clock reading still differ.
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(getpid()) << 32);
}
