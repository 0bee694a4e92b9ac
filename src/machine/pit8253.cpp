// 8253 timer. // Placeholder so the tree links; its owner replaces it.
#include "machine/core.h"
void pit_reset() {}
void pit_write(uint16_t, uint8_t) {}
uint8_t pit_read(uint16_t) { return 0; }
machine_time pit_next_deadline() { return 0; }
void pit_deadline_passed() {}
