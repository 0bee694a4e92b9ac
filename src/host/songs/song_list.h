// The songs of a run: the SONG arguments with folders and playlists put out into song files,
// the natural order of a folder's names, and a shuffled order that a seed makes the same every
// time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file a folder stands for: .mid, .midi, .smf, .kar or .std, in any case.
bool is_midi_file_name(const std::string& name);
// A playlist: a name ending in .m3u or .m3u8, in any case.
bool is_playlist_name(const std::string& name);

// Natural order: runs of digits compare by their value ("2.mid" before "10.mid"), other
// characters without regard to case; names equal so far by their bytes.
bool natural_less(const std::string& a, const std::string& b);

// The entries of a playlist's text, one a line, each relative to `folder` (the list's own; empty
// for the current one) unless it is an absolute path. Blanks before and after a name, and a CR
// before the line feed, are dropped; so is a byte order mark. Blank lines and lines that start
// with '#' are skipped; a line that holds a NUL byte is skipped with its number (from 1) put in
// `nul_lines`.
std::vector<std::string> playlist_entries(const std::string& text, const std::string& folder,
                                          std::vector<size_t>& nul_lines);

// A run holds at most this many songs.
constexpr size_t most_songs = 100000;

// The songs the SONG arguments stand for, in order: a folder stands for the MIDI files in it in
// natural order (not those of its folders, nor hidden ones), a playlist for its entries (a folder
// or a playlist among them put out in turn), any other argument for itself. A playlist is put
// out once in a run: named again, by itself or another list, it is skipped. An entry's name is
// tidied of "." and ".." where that leads to the same file. What cannot be read, or stands for
// no song, is one line in `problems` (without the program's name), each said once, and the list
// goes on; songs past most_songs are left out, said in one line.
std::vector<std::string> expand_songs(const std::vector<std::string>& args,
                                      std::vector<std::string>& problems);

// Orders of a list, each drawn from one stream of numbers that the seed starts: the same seed
// gives the same orders, one after another, every time.
class song_shuffle {
  public:
    explicit song_shuffle(uint64_t seed) : state_(seed) {}
    // A new order of n songs: a permutation of 0 .. n-1.
    std::vector<size_t> next_order(size_t n);

  private:
    uint64_t next();
    uint64_t below(uint64_t bound);
    uint64_t state_;
};

// A seed of the moment, for --shuffle without one.
uint64_t random_seed();
