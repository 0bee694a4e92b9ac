// The run indicator, which playback blinks while the song plays.
#pragma once
#include <cstdint>

void draw_run_indicator(int16_t state);
