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
#include <filesystem>
#include <map>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Playlists inside playlists end this deep.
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

// A file as the system knows it, whatever name leads to it.
struct file_id {
    dev_t device;
    ino_t inode;
    bool operator<(const file_id& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
    bool operator==(const file_id& other) const {
        return device == other.device && inode == other.inode;
    }
};

file_id id_of(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// A name made of a list's folder and an entry, tidied of ".", ".." and doubled slashes where
// the tidy name leads to the same file: ".." after a link to a folder goes back from where the
// link leads, so the folders the two names end in must be one (or neither be there).
std::string tidied(const std::string& name) {
    const std::string tidy = std::filesystem::path(name).lexically_normal().string();
    if (tidy == name) return name;
    const size_t slash = name.find_last_of('/'), tidy_slash = tidy.find_last_of('/');
    const std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string tidy_last = tidy.substr(tidy_slash == std::string::npos ? 0 : tidy_slash + 1);
    if (last != tidy_last || last.empty() || last == "." || last == "..") return name;
    const auto folder = [](const std::string& path, size_t at) {
        return at == std::string::npos ? std::string(".") : path.substr(0, at + 1);
    };
    struct stat info {};
    struct stat tidy_info {};
    const bool there = stat(folder(name, slash).c_str(), &info) == 0;
    const bool tidy_there = stat(folder(tidy, tidy_slash).c_str(), &tidy_info) == 0;
    if (there != tidy_there || (there && !(id_of(info) == id_of(tidy_info)))) return name;
    return tidy;
}

// The names of a folder's MIDI files in natural order, or false with the reason.
bool folder_songs(const std::string& folder, std::vector<std::string>& names, std::string& why) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        why = std::strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !is_midi_file_name(name)) continue;
        if (is_folder(joined(folder, name))) continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), natural_less);
    return true;
}

// A playlist opened without waiting (a named pipe that nobody writes cannot hold the start
// up), or -1 with the reason.
int open_playlist(const std::string& path, file_id& id, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = "not a regular file";
        return -1;
    }
    id = id_of(info);
    return fd;
}

bool read_playlist(int fd, std::string& text, std::string& why) {
    const bool read = read_whole(fd, text, largest_playlist + 1);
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

// One run's putting out of its SONG arguments. Each playlist is read once: one named again,
// from within itself or from another list, is skipped and said once, and one that could not be
// read is not tried again. So the work grows with the lists' lines alone, and a folder is read
// once however often it is named.
struct expansion {
    std::vector<std::string>& songs;
    std::vector<std::string>& problems;
    std::set<std::string> said;
    std::set<file_id> lists_read, lists_refused, lists_skipped;
    std::vector<file_id> open_lists; // the list being read, and those that named it
    std::map<file_id, std::vector<std::string>> folder_names;
    bool full = false;

    expansion(std::vector<std::string>& songs_out, std::vector<std::string>& problems_out)
        : songs(songs_out), problems(problems_out) {}

    void say(const std::string& problem) {
        if (said.insert(problem).second) problems.push_back(problem);
    }

    void add_song(const std::string& song) {
        if (full) return;
        if (songs.size() >= most_songs) {
            full = true;
            say("more than " + std::to_string(most_songs) + " songs; the run plays the first " +
                std::to_string(most_songs));
            return;
        }
        songs.push_back(song);
    }

    void put_out_folder(const std::string& folder, file_id id) {
        auto known = folder_names.find(id);
        if (known == folder_names.end()) {
            std::vector<std::string> names;
            std::string why;
            if (!folder_songs(folder, names, why)) {
                say(folder + ": the folder cannot be read (" + why + ")");
                return;
            }
            known = folder_names.emplace(id, std::move(names)).first;
        }
        if (known->second.empty())
            say(folder + ": no MIDI file (.mid, .midi, .smf, .kar, .std) in the folder");
        for (const std::string& name : known->second) add_song(joined(folder, name));
    }

    void put_out(const std::string& arg, int depth) {
        if (full) return;
        struct stat info {};
        if (stat(arg.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            put_out_folder(arg, id_of(info));
            return;
        }
        if (!is_playlist_name(arg)) {
            add_song(arg);
            return;
        }
        std::string why;
        file_id id{};
        const int fd = open_playlist(arg, id, why);
        if (fd < 0) {
            say(arg + ": the playlist cannot be read (" + why + ")");
            return;
        }
        if (lists_refused.count(id)) {
            close(fd);
            return;
        }
        if (lists_read.count(id)) {
            close(fd);
            if (!lists_skipped.insert(id).second) return;
            if (std::find(open_lists.begin(), open_lists.end(), id) == open_lists.end())
                say(arg + ": the playlist is already in the run; skipped");
            else if (open_lists.back() == id)
                say(arg + ": the playlist names itself; skipped");
            else
                say(arg + ": the playlist is named again by a list in it; skipped");
            return;
        }
        if (depth >= deepest_list) {
            close(fd);
            say(arg + ": playlists nested too deep; skipped");
            return;
        }
        std::string text;
        if (!read_playlist(fd, text, why)) {
            lists_refused.insert(id);
            say(arg + ": the playlist cannot be read (" + why + ")");
            return;
        }
        lists_read.insert(id);
        std::vector<size_t> nul_lines;
        const std::vector<std::string> entries = playlist_entries(text, folder_of(arg), nul_lines);
        text = std::string();
        if (nul_lines.size() == 1)
            say(arg + ": line " + std::to_string(nul_lines[0]) + " holds a NUL byte; skipped");
        else if (!nul_lines.empty())
            say(arg + ": " + std::to_string(nul_lines.size()) +
                " lines hold a NUL byte (the first is line " + std::to_string(nul_lines[0]) +
                "); skipped");
        if (entries.empty() && nul_lines.empty()) say(arg + ": no song in the playlist");
        open_lists.push_back(id);
        for (const std::string& entry : entries) put_out(tidied(entry), depth + 1);
        open_lists.pop_back();
    }
};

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

std::vector<std::string> playlist_entries(const std::string& text, const std::string& folder,
                                          std::vector<size_t>& nul_lines) {
    std::vector<std::string> entries;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t number = 1; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Blanks around the name, and the CR of a CR LF, are no part of it.
        size_t first = at, last = end;
        at = end + 1;
        while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
        while (last > first &&
               (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
            --last;
        if (first == last || text[first] == '#') continue;
        const std::string line = text.substr(first, last - first);
        // No file name holds a NUL: the system would see only the name before it.
        if (line.find('\0') != std::string::npos) {
            nul_lines.push_back(number);
            continue;
        }
        entries.push_back(line[0] == '/' ? line : joined(folder, line));
    }
    return entries;
}

std::vector<std::string> expand_songs(const std::vector<std::string>& args,
                                      std::vector<std::string>& problems) {
    std::vector<std::string> songs;
    expansion run{songs, problems};
    for (const std::string& arg : args) run.put_out(arg, 0);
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
