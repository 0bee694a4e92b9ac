// Drawing the mixer panel: the set-up, each element of a strip, labels and the run indicator.
#pragma once
#include "console/channel_strips.h"
#include "console/panel_images.h"
#include "console/run_indicator.h"
#include <cstdint>

// Draws the mixer from the shown fields of each strip, not the targets, so a caller updates the
// shown value before drawing. draw_panel comes first, as it starts graphics mode and initialises
// the strips; after that each element can be redrawn alone.
void draw_panel();
void draw_strip(channel_strip& strip);
void draw_rounded_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t radius);
void draw_meter(channel_strip& strip);
void clear_meter_segment(channel_strip& strip);
void draw_enable_label(channel_strip& strip);
void draw_pan(channel_strip& strip);
void draw_program(channel_strip& strip);
void draw_fader(channel_strip& strip);
void redraw_fader_knob(channel_strip& strip);
void draw_channel_number(channel_strip& strip, int16_t selected);
void draw_number(int16_t x, int16_t y, int16_t value);
void put_image(int16_t x, int16_t y, const placed_bitmap& image, int16_t op);
void draw_label(int16_t x, int16_t y, const char* text);
