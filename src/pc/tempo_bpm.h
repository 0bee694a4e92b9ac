// The tempo in beats per minute that the timer last ran at, for the report.
#pragma once
#include <cstdint>

extern int16_t tempo_bpm;
