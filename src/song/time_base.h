// The time base the tempo timer runs at: the file's ticks per quarter note, halved until it is
// at most the ceiling, as the song store read it from the header.
#pragma once
#include <cstdint>

extern int16_t effective_time_base;
extern int16_t time_base_ceiling;

// The effective time base of a header's division: halved until it is at most the ceiling, each
// halving doubling `ticks_per_interrupt` (from 1). The song store's rule, for its check and for
// whoever times a song as the player plays it.
int16_t halve_time_base(int16_t division, int16_t& ticks_per_interrupt);
