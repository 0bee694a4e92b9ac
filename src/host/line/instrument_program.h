// A program a song chooses, which the built-in instrument loads ahead of the song.
#pragma once
#include <cstdint>

// A kit (`rhythm`) is chosen by its program; a melodic program with its bank.
struct instrument_program {
    uint8_t bank = 0;
    uint8_t program = 0;
    bool rhythm = false;
};
