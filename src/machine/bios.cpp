// BIOS and DOS services. // Placeholder so the tree links; its owner replaces it.
#include "machine/bios.h"
#include "machine/dos.h"
rtc_reading bios_read_rtc() { return {0x12, 0, 0}; }
void bios_system_service_4e(uint8_t) {}
uint32_t bios_tick_count() { return 0; }
void bios_clock_handler() {}
interrupt_handler dos_get_vector(uint8_t) { return nullptr; }
void dos_set_vector(uint8_t, interrupt_handler) {}
void dos_set_time(uint8_t, uint8_t, uint8_t, uint8_t) {}
dos_time_of_day dos_get_time() { return {0, 0, 0, 0}; }
