// The one call that keeps the song in time: every loop that waits or draws at length makes it
// between its steps. The panel's drawing makes it hundreds of thousands of times a minute, so
// the common case, no timer tick pending, is decided where it is made.
#pragma once
#include "sequencer/timer_counters.h"

void play_pending_ticks(); // the ticks counted since, turned into song ticks

inline void service_playback() {
    if (pending_ticks > 0) play_pending_ticks();
}
