// The count the tempo timer programs for a tempo at a time base, as a pure function: for the
// timer itself and for whoever times a song as the player plays it.
#pragma once
#include <cstdint>

// The timer's period of one tick: `count` timer clocks (1 193 181.25 a second) between two
// interrupts, and `interrupts` of them to a tick the song counts. A tempo or time base below 1
// is taken as 1, a quotient below 1 is the fastest count. At the song's own pace (1000 per
// mille) a quotient beyond 16 bits is the slowest count, one interrupt a tick, as the program
// has always done; the listener's slower speeds instead take as many interrupts a tick as
// bring the count within 16 bits, so a slow song plays as slow as asked.
struct tick_period {
    uint16_t count;
    uint16_t interrupts;
};
tick_period tick_period_for(int16_t bpm, int16_t time_base, int16_t speed_per_mille = 1000);
