// The machine core. // Placeholder so the tree links; its owner replaces it.
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/ports.h"
static machine_wiring wiring_in_use;
machine_time machine_now() { return 0; }
void machine_safe_point() {}
void machine_wait_until(machine_time) {}
machine_time machine_next_deadline() { return 0; }
const machine_wiring& machine_config() { return wiring_in_use; }
void machine_start(const machine_wiring& wiring) { wiring_in_use = wiring; }
void machine_shutdown() {}
void outportb(uint16_t, uint8_t) {}
uint8_t inportb(uint16_t) { return 0xFF; }
void disable() {}
void enable() {}
void cpu_relax() {}
void call_interrupt_handler(interrupt_handler handler) { handler(); }
