// Drawing the mixer panel: the graphics set-up, the sixteen strips element by element, the
// two labels and the run indicator, each through the graphics library.
#include "console/panel.h"
#include "bgi/graphics.h"
#include "sequencer/playback_service.h"
#include <cstdio>
#include <cstring>

// Fills in the set-up; the result of initgraph is not examined.
void draw_panel() {
    // The linked-in driver has to be registered before initgraph selects it.
    registerbgidriver(cga_driver);
    int driver = bgi_cga, mode = bgi_cga_hi;
    initgraph(&driver, &mode, "");
    // Equal factors give arcs the same radius in pixels both ways, so the frame corners meet their
    // straight edges.
    setaspectratio(10000, 10000);
    settextstyle(0, 0, 0);
    settextjustify(1, 1);
    draw_label(60, 194, "About");
    draw_label(552, 194, "Quit");
    // Drawing reads each strip's position and shown values, so they are set first. Strip 15 starts
    // at x = 600 and its frame ends at 638, inside the 640 columns.
    init_strips();
    for (channel_strip& strip : channel_strips) draw_strip(strip);
}

void draw_strip(channel_strip& strip) {
    draw_rounded_frame(strip.x, strip.y, static_cast<int16_t>(strip.x + 38), 186, 3);
    draw_meter(strip);
    draw_enable_label(strip);
    draw_pan(strip);
    draw_program(strip);
    draw_fader(strip);
    draw_channel_number(strip, 0);
}

void draw_rounded_frame(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t radius) {
    // Angles run counter-clockwise from the right, so 90 to 180 is the top-left corner. The lines
    // stop one radius short of each corner to leave room for the arcs.
    arc(left + radius, top + radius, 90, 180, radius);
    arc(right - radius, top + radius, 0, 90, radius);
    arc(left + radius, bottom - radius, 180, 270, radius);
    arc(right - radius, bottom - radius, 270, 360, radius);
    line(left + radius, top, right - radius, top);
    line(right, top + radius, right, bottom - radius);
    line(left + radius, bottom, right - radius, bottom);
    line(left, top + radius, left, bottom - radius);
}

// Segment k of a meter, unlit: a black inside in a white outline.
static void draw_unlit_segment(const channel_strip& strip, int k) {
    setfillstyle(bgi_solid_fill, 0);
    bar(strip.x + 12, 4 + 6 * k, strip.x + 26, 8 + 6 * k);
    rectangle(strip.x + 12, 4 + 6 * k, strip.x + 26, 8 + 6 * k);
}

// Limits level_shown to 0..10 in place, then redraws all ten segments, lit from the bottom up: at
// level 3 the test holds for k = 7, 8 and 9.
void draw_meter(channel_strip& strip) {
    if (strip.level_shown > 10) strip.level_shown = 10;
    if (strip.level_shown < 0) strip.level_shown = 0;
    for (int k = 0; k < 10; ++k) {
        service_playback();
        if (strip.level_shown >= 10 - k) {
            setfillstyle(bgi_solid_fill, 1);
            bar(strip.x + 12, 4 + 6 * k, strip.x + 26, 8 + 6 * k);
        } else {
            draw_unlit_segment(strip, k);
        }
    }
}

// Expects level_shown to be lowered already, as refresh_strips does: going from 4 to 3 gives k =
// 6, the segment that was the topmost lit one.
void clear_meter_segment(channel_strip& strip) {
    int k = 9 - strip.level_shown;
    if (k < 0) k = 0;
    if (k > 10) k = 10;
    draw_unlit_segment(strip, k);
}

void draw_enable_label(channel_strip& strip) {
    put_image(static_cast<int16_t>(strip.x + 8), static_cast<int16_t>(strip.y + 66),
              strip.enabled ? play_label_image : mute_label_image, bgi_copy_put);
}

void draw_pan(channel_strip& strip) {
    put_image(static_cast<int16_t>(strip.x + 8), static_cast<int16_t>(strip.y + 78),
              pan_scale_image, bgi_copy_put);
    // Maps pan 0..127 to a marker offset of 1..21: 0 gives 1, 63 gives 10 + 1 = 11, and 127 gives
    // 23, held at 21 because the marker is two columns wide.
    int p = strip.pan_shown * 22 / 127 + 1;
    if (p >= 22) p = 21;
    const int c = strip.x + 8 + p;
    line(c, strip.y + 79, c, strip.y + 83);
    line(c + 1, strip.y + 79, c + 1, strip.y + 83);
}

void draw_program(channel_strip& strip) {
    const int x = strip.x, y = strip.y;
    setfillstyle(bgi_empty_fill, 0);
    bar(x + 6, y + 88, x + 32, y + 98);
    rectangle(x + 6, y + 88, x + 32, y + 98);
    char text[8];
    // -1 stands for no program and shows dashes without the inner circle; other values are shown
    // one higher, so program 0 reads 1.
    if (strip.program_shown == -1)
        std::strcpy(text, "--");
    else
        std::snprintf(text, sizeof text, "%d", strip.program_shown + 1);
    settextstyle(0, 0, 0);
    settextjustify(1, 1);
    outtextxy(x + 19, y + 94, text);
    if (strip.program_shown != -1) circle(x + 28, y + 105, 1);
    circle(x + 28, y + 105, 2);
}

// The track: columns x+19 and x+20 from row 112 to 170.
static void draw_fader_track(const channel_strip& strip) {
    setcolor(1);
    line(strip.x + 19, 112, strip.x + 19, 170);
    line(strip.x + 20, 112, strip.x + 20, 170);
}

void draw_fader(channel_strip& strip) {
    setfillstyle(bgi_empty_fill, 0);
    // Clears the knob's whole travel, so the fader may jump any distance. The knob's top row runs
    // from 160 at volume 0 to 112 at 127; volume 64 gives 160 - 24 = 136.
    bar(strip.x + 7, 110, strip.x + 31, 172);
    draw_fader_track(strip);
    put_image(static_cast<int16_t>(strip.x + 8),
              static_cast<int16_t>(160 - strip.volume_shown * 48 / 127), knob_image, bgi_copy_put);
}

// Clears only from two rows above the new knob top to twelve below it, so it suits small moves: a
// nudge of 2 shifts the knob by at most one row. For larger jumps use draw_fader.
void redraw_fader_knob(channel_strip& strip) {
    const int m = strip.volume_shown * 48 / 127;
    setfillstyle(bgi_empty_fill, 0);
    bar(strip.x + 7, 158 - m, strip.x + 31, 172 - m);
    // The bar also cut the track, so it is redrawn before the knob goes over it.
    draw_fader_track(strip);
    put_image(static_cast<int16_t>(strip.x + 8), static_cast<int16_t>(160 - m), knob_image,
              bgi_copy_put);
}

void draw_channel_number(channel_strip& strip, int16_t selected) {
    const int x = strip.x;
    setfillstyle(bgi_empty_fill, 0);
    // Clearing first also removes the inverse left by an earlier selection, so a call with
    // selected 0 deselects.
    bar(x + 8, 174, x + 30, 182);
    const int n = strip.channel + 1;
    // Two-digit numbers start four columns further left to stay centred: 9 starts at x + 18, 12 at
    // x + 14.
    draw_number(static_cast<int16_t>(x + 18 - 4 * (n / 10)), 175, static_cast<int16_t>(n));
    if (selected) {
        // 23 pixels take 3 bytes a row; nine rows and the two size words make 31 bytes, within the
        // 80.
        uint8_t saved[80];
        getimage(x + 8, 174, x + 30, 182, saved);
        putimage(x + 8, 174, saved, bgi_not_put);
    }
}

void draw_number(int16_t x, int16_t y, int16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", value);
    for (int i = 0; text[i]; ++i) {
        const int16_t at = static_cast<int16_t>(x + 6 * i);
        if (text[i] >= '0' && text[i] <= '9')
            put_image(at, y, *digit_images[text[i] - '0'], bgi_copy_put);
        else if (text[i] == '-')
            put_image(at, y, minus_image, bgi_copy_put);
    }
}

void put_image(int16_t x, int16_t y, const placed_bitmap& image, int16_t op) {
    putimage(x, y, image.image, op);
}

// White text on a band cleared by two rows of full blocks written in black above and below.
void draw_label(int16_t x, int16_t y, const char* text) {
    char blocks[80];
    size_t n = std::strlen(text);
    // Keeps a byte for the terminator; a longer text is still drawn whole, over a band of 79
    // blocks.
    if (n > sizeof blocks - 1) n = sizeof blocks - 1;
    std::memset(blocks, 219, n);
    blocks[n] = '\0';
    setcolor(0);
    outtextxy(x, y - 2, blocks);
    outtextxy(x, y + 2, blocks);
    // Colour 1 stays current afterwards, and the strip frames drawn next by draw_panel rely on it.
    setcolor(1);
    outtextxy(x, y, text);
}

void draw_run_indicator(int16_t state) {
    // Values other than 0 and -1 show the note.
    const uint8_t* icon = state == 0 ? blank_icon : state == -1 ? stop_icon : note_icon;
    putimage(614, 188, icon, bgi_copy_put);
}
