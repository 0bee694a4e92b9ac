// How long the player plays a song: its track read as the player reads it, paced as the
// player's tempo timer paces it.
#pragma once
#include "host/songs/song_files.h"
#include <cstddef>
#include <cstdint>
#include <vector>

struct song_timing {
    bool ends = true;    // false: a delta time the player never counts down holds it for ever
    uint64_t ticks = 0;  // the song ticks it counts (its Total Step)
    uint64_t clocks = 0; // timer clocks (1 193 181.25 a second) from the start of playback to
                         // the interrupt on which the track ends
};

// The player's schedule of the song the program would load from `file` (a file it would not
// load has no length): 60 beats a minute from the start, each Set Tempo in force from the
// interrupt on which the player reaches its tick. The time base, the ticks each interrupt takes
// and the timer's count are the player's, whole numbers as it keeps them. A Set Tempo is timed
// from that interrupt, as the player times it while it keeps up with the song; bytes still
// being sent then put it a little later.
// The program loads no more than its song image holds; `image_bytes` stands for that size, so a
// file's whole length can be timed as if it all loaded. At a speed other than 1000 per mille the
// timer's count is the player's at that speed.
song_timing time_song(const std::vector<uint8_t>& file, size_t image_bytes = largest_song_bytes,
                      int speed_per_mille = 1000);

// The same in seconds: 0 for a file the program would not load, infinity for a song that never
// ends.
double song_seconds(const std::vector<uint8_t>& file, size_t image_bytes = largest_song_bytes,
                    int speed_per_mille = 1000);
