// The playback engine: timer interrupts into song ticks, start, stop and the report figures.
#pragma once
#include "sequencer/playback_service.h"
#include "sequencer/playback_stop.h"
#include "sequencer/playback_toggle.h"
#include "sequencer/report_figures.h"
#include "sequencer/timer_counters.h"
#include <cstdint>

extern int32_t delta_remaining;
extern uint8_t blink_counter;

void start_playback();
void step_tick();
