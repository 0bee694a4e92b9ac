// The serial port's and the tempo timer's globals, and their start values: the state before
// the first run, put back for each run after it.
#include "pc/pc_globals.h"
#include "pc/serial_port.h"
#include "pc/tempo_speed.h"
#include "pc/tempo_timer.h"

uint16_t configured_port;
uint16_t uart_base;
uint8_t last_status_sent;
int16_t tempo_bpm;
int16_t speed_per_mille;
uint16_t timer_divisor;
uint16_t interrupts_per_tick;
uint16_t interrupts_counted;
uint16_t chain_reload;
uint16_t chain_countdown;
interrupt_handler saved_timer_vector;

void reset_pc_globals() {
    configured_port = 0x3F8;
    uart_base = 0;
    last_status_sent = 0;
    tempo_bpm = 120;
    speed_per_mille = 1000; // the host gives the listener's again before each run
    timer_divisor = 0;
    interrupts_per_tick = 1;
    interrupts_counted = 0;
    chain_reload = 0;
    chain_countdown = 0;
    saved_timer_vector = nullptr;
}

static const bool pc_globals_started = (reset_pc_globals(), true);
