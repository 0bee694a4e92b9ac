// 8259 interrupt controller. // Placeholder so the tree links; its owner replaces it.
#include "machine/core.h"
void pic_reset() {}
void pic_write(uint16_t, uint8_t) {}
uint8_t pic_read(uint16_t) { return 0; }
uint64_t pic_eoi_count() { return 0; }
