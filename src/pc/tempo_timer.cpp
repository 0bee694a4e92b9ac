// The tempo timer. // Placeholder so the tree links; its owner replaces it.
#include "pc/tempo_timer.h"
int16_t tempo_bpm = 120;
uint16_t timer_divisor = 0;
uint16_t chain_reload = 0;
uint16_t chain_countdown = 0;
interrupt_handler saved_timer_vector = nullptr;
void set_tempo_timer(int16_t) {}
void install_timer() {}
void remove_timer() {}
void timer_isr() {}
uint32_t rtc_seconds() { return 0; }
void sync_dos_clock() {}
uint8_t bcd_value(uint8_t) { return 0; }
