// The playback engine: timer interrupts into song ticks, start, stop and the report figures.
#pragma once
#include "sequencer/playback_service.h"
#include "sequencer/playback_stop.h"
#include "sequencer/timer_counters.h"
#include <cstdint>

extern int32_t delta_remaining;
extern uint32_t total_steps;
extern uint32_t start_seconds;
extern uint32_t end_seconds;
extern uint8_t blink_counter;

void start_playback();
int toggle_playback();
void step_tick();
