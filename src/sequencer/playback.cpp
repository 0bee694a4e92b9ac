// The playback engine. // Placeholder so the tree links; its owner replaces it.
#include "sequencer/playback.h"
uint8_t playing = 0;
std::atomic<int16_t> pending_ticks{0};
std::atomic<uint8_t> ui_ticks{0};
int32_t delta_remaining = 0;
uint32_t total_steps = 0;
uint32_t start_seconds = 0;
uint32_t end_seconds = 0;
uint8_t blink_counter = 0;
void start_playback() {}
void stop_playback() {}
int toggle_playback() { return 0; }
void service_playback() {}
void step_tick() {}
