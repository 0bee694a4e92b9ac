// The playback figures of the statistics report: the steps played and the clock's seconds of
// the day at the last start and stop.
#pragma once
#include <cstdint>

extern uint32_t total_steps;
extern uint32_t start_seconds;
extern uint32_t end_seconds;
