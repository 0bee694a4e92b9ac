// The playback engine: timer interrupts into song ticks, start, stop and the report figures.
#pragma once
#include <atomic>
#include <cstdint>

extern uint8_t playing;
// Shared with the timer interrupt handler: each change is one indivisible operation.
extern std::atomic<int16_t> pending_ticks;
extern std::atomic<uint8_t> ui_ticks;
extern int32_t delta_remaining;
extern uint32_t total_steps;
extern uint32_t start_seconds;
extern uint32_t end_seconds;
extern uint8_t blink_counter;

void start_playback();
void stop_playback();
int toggle_playback();
void service_playback();
void step_tick();
