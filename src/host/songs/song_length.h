// How long the player plays a song: its track read as the player reads it, paced as the
// player's tempo timer paces it.
#pragma once
#include <cstdint>
#include <vector>

struct song_timing {
    bool ends = true;    // false: a delta time the player never counts down holds it for ever
    uint64_t ticks = 0;  // the song ticks it counts (its Total Step)
    uint64_t clocks = 0; // timer clocks (1 193 181.25 a second) from the start of playback to
                         // the interrupt on which the track ends
};

// The player's schedule of the song the program would load from `file` (a file that it would
// not load has no length): from 60 beats a minute at the start, each Set Tempo in force from
// the interrupt that reaches its tick. The time base, the ticks taken each interrupt and the
// timer's count are the player's, whole numbers as it keeps them, and each event falls on the
// interrupt its tick is reached on (the first on the first). A Set Tempo takes effect at that
// interrupt, which is where the player puts it while it keeps up with the song; bytes still
// being sent when it comes delay it a little more.
song_timing time_song(const std::vector<uint8_t>& file);

// The same in seconds: 0 for a file the program would not load, infinity for a song that never
// ends.
double song_seconds(const std::vector<uint8_t>& file);
