// The tempo timer: timer channel 0 at the song's tick rate, its interrupt handler chained to
// the system clock, and the real-time clock.
#pragma once
#include "machine/cpu.h"
#include "pc/rtc_clock.h"
#include "pc/tempo_bpm.h"
#include "pc/tempo_control.h"
#include <cstdint>

extern uint16_t timer_divisor;
// Interrupts to a counted tick (1 but at the listener's slowest speeds), and those counted.
extern uint16_t interrupts_per_tick;
extern uint16_t interrupts_counted;
extern uint16_t chain_reload;
extern uint16_t chain_countdown;
extern interrupt_handler saved_timer_vector;

void timer_isr();
uint8_t bcd_value(uint8_t b);
