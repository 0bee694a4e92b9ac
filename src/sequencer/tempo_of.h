// The tempo a Set Tempo event gives, as a pure function: for the interpreter and for whoever
// times a song as the player plays it.
#pragma once
#include <cstdint>

// Whole beats a minute for a quarter note of `us_per_quarter` microseconds, truncated; 0 for
// an event that sets no tempo (0 microseconds, or 32768 beats a minute and more).
int16_t tempo_bpm_for(int32_t us_per_quarter);
