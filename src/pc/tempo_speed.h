// The listener's speed: the tempo timer runs speed_per_mille / 1000 times as fast as the song's
// tempo asks, from 250 to 4000; tempo_bpm stays the song's own.
#pragma once
#include <cstdint>

extern int16_t speed_per_mille;
