// Panel drawing. // Placeholder so the tree links; its owner replaces it.
#include "console/panel.h"
void draw_panel() {}
void draw_strip(channel_strip&) {}
void draw_rounded_frame(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void draw_meter(channel_strip&) {}
void clear_meter_segment(channel_strip&) {}
void draw_enable_label(channel_strip&) {}
void draw_pan(channel_strip&) {}
void draw_program(channel_strip&) {}
void draw_fader(channel_strip&) {}
void redraw_fader_knob(channel_strip&) {}
void draw_channel_number(channel_strip&, int16_t) {}
void draw_number(int16_t, int16_t, int16_t) {}
void put_image(int16_t, int16_t, const placed_bitmap&, int16_t) {}
void draw_label(int16_t, int16_t, const char*) {}
void draw_run_indicator(int16_t) {}
