// The files the program opens through DOS: the song, read-only. Each name tried is noted with
// why it did not open, so that a failed start can say what happened; a format 1 song may be
// merged into one track as it is opened.
#pragma once
#include "machine/machine.h"
#include <string>
#include <vector>

// The program's own song image, which cuts a longer file; and the largest song the player
// takes whole, its image then as large (a longer file is refused).
constexpr int32_t program_image_bytes = 0x20000;
constexpr int32_t largest_song_bytes = 64 << 20;
constexpr int32_t song_piece_bytes = 0x4000; // the program copies a song in pieces of this size

struct song_file_attempt {
    std::string name;
    int error = 0; // errno; 0 when it opened
};

// A format 1 song of several tracks: served merged into one track when its first track holds no
// note (automatic), always, or never.
enum class merge_choice { automatic, always, never };

struct song_files {
    merge_choice merge = merge_choice::automatic;
    // What the program's song image holds: the whole song up to largest_song_bytes, a longer one
    // refused; or, asked for, a size of its own that cuts a longer song, which is said.
    int32_t image_bytes = largest_song_bytes;
    bool image_cuts = false;
    std::vector<song_file_attempt> attempts;
    std::string opened_name;           // the name that opened, empty for none
    std::vector<uint8_t> opened_bytes; // what the program reads of it (merged when merging)
    int32_t length_on_disk = -1;       // -1: not a regular file
    // What of a song of several tracks plays, when not all of it does, for the window's title
    // and the terminal's status line: "only track 1 of 5 plays"; empty otherwise.
    std::string play_hint;
    // A song too large to take: the line that says so; the program is given an empty file.
    std::string refused;
    // Called with what the program will read of each song as it is opened.
    void (*opened)(const std::vector<uint8_t>& bytes) = nullptr;
};

// The file system record over `files`; it must outlive the machine.
file_system song_file_system(song_files& files);

// Forgets the song opened and the names tried, for the next run of the program.
void forget_opened_song(song_files& files);

// After a failed check: one line for standard error saying why the song did not load, or empty.
std::string song_load_failure(const song_files& files);
