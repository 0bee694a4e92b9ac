// The console loop. // Placeholder so the tree links; its owner replaces it.
#include "console/console_loop.h"
int16_t selected_strip = 0;
int16_t dialog_x = 0;
int16_t dialog_y = 0;
uint8_t* dialog_save = nullptr;
void console_loop() {}
uint16_t read_key() { return 0; }
uint16_t wait_key() { return 0; }
void toggle_enabled(channel_strip&) {}
void nudge_fader(channel_strip&, int16_t) {}
void open_dialog(int16_t, int16_t, int16_t, int16_t) {}
void close_dialog() {}
void dialog_text(int16_t, int16_t, const char*) {}
bool confirm_quit() { return true; }
void show_about() {}
