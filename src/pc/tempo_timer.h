// The tempo timer: timer channel 0 at the song's tick rate, its interrupt handler chained to
// the system clock, and the real-time clock.
#pragma once
#include "machine/cpu.h"
#include <cstdint>

extern int16_t tempo_bpm;
extern uint16_t timer_divisor;
extern uint16_t chain_reload;
extern uint16_t chain_countdown;
extern interrupt_handler saved_timer_vector;

void set_tempo_timer(int16_t bpm);
void install_timer();
void remove_timer();
void timer_isr();
uint32_t rtc_seconds();
void sync_dos_clock();
uint8_t bcd_value(uint8_t b);
