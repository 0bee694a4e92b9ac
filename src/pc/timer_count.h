// The count the tempo timer programs for a tempo at a time base, as a pure function: for the
// timer itself and for whoever times a song as the player plays it.
#pragma once
#include <cstdint>

// Timer clocks (1 193 181.25 a second) between two interrupts: a tempo or time base below 1
// taken as 1, a quotient beyond 16 bits the slowest count that fits, one below 1 the fastest.
// The listener's speed, in per mille, scales the rate; at 1000 the count is the song's own.
uint16_t timer_count_for(int16_t bpm, int16_t time_base, int16_t speed_per_mille = 1000);
