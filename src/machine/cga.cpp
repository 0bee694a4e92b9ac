// CGA video. // Placeholder so the tree links; its owner replaces it.
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/video.h"
static uint8_t memory[cga_memory_size];
static uint8_t mode = 3;
uint8_t* cga_memory() { return memory; }
void bios_set_video_mode(uint8_t m) { mode = m; }
uint8_t bios_video_mode() { return mode; }
void video_reset() {}
void video_refresh(machine_time) {}
void video_shutdown() {}
