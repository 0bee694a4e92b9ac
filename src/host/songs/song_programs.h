// The instruments a song chooses: each Program Change of the track the player plays, with the
// bank its channel has selected then and whether the channel is a rhythm part, read as a GS
// module reads them. The built-in instrument loads these ahead, before the song can start.
#pragma once
#include <compare>
#include <cstdint>
#include <vector>

struct program_choice {
    uint8_t bank = 0; // Bank Select MSB (a GS module ignores the LSB); 0 for a kit
    uint8_t program = 0;
    bool rhythm = false; // a drum kit: channel 10, or a part a GS message made a rhythm part
    auto operator<=>(const program_choice&) const = default;
};

// Every choice the song makes, sorted, each once, with the choices a reset falls back to (the
// first program on a melodic channel and the first kit on channel 10) always among them. A
// file the program would not load chooses only those.
std::vector<program_choice> song_program_choices(const std::vector<uint8_t>& file);
