// The real-time clock as playback uses it: the seconds of the day that time the play, and the
// DOS time of day set from it after playback.
#pragma once
#include <cstdint>

uint32_t rtc_seconds();
void sync_dos_clock();
