// The console: the keyboard loop, its commands and the two dialogs.
#pragma once
#include "console/channel_strips.h"
#include "console/dialog_save.h"
#include <cstdint>

extern int16_t selected_strip;
extern int16_t dialog_x;
extern int16_t dialog_y;
// Requests of the host's, taken where a key is asked for: end the run (as a confirmed quit),
// start the song (as F10 when stopped), mute these channels (as Tab on each, one bit a channel).
extern uint8_t end_asked;
extern uint8_t start_asked;
extern uint16_t mute_asked;

void console_loop();
uint16_t read_key();
uint16_t wait_key();
void toggle_enabled(channel_strip& strip);
void nudge_fader(channel_strip& strip, int16_t step);
void open_dialog(int16_t x, int16_t y, int16_t width, int16_t height);
void close_dialog();
void dialog_text(int16_t x, int16_t y, const char* text);
bool confirm_quit();
void show_about();
