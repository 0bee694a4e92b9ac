// The time base the tempo timer runs at: the file's ticks per quarter note, halved until it is
// at most the ceiling, as the song store read it from the header.
#pragma once
#include <cstdint>

extern int16_t effective_time_base;
