// The sixteen channel strips: their start values, and the refresh pass that draws each
// element whose target differs from what is shown, paced by the system clock count ui_ticks.
#include "console/channel_strips.h"
#include "console/panel.h"
#include "sequencer/playback_service.h"
#include "sequencer/timer_counters.h"

void init_strips() {
    for (int i = 0; i < 16; ++i) {
        channel_strip& strip = channel_strips[i];
        strip.x = static_cast<int16_t>(40 * i);
        strip.y = 0;
        strip.channel = static_cast<int8_t>(i);
        strip.enabled = 1;
        strip.level_shown = 0;
        strip.level_target = 0;
        strip.volume_shown = 0;
        strip.volume_target = 0;
        strip.pan_shown = 63;
        strip.pan_target = 63;
        strip.program_shown = -1;
        strip.program_target = -1;
    }
}

// Copies the target into the shown value and draws the element when the two differ; the
// copy comes first, so a target changed by the song during the service call is drawn on the
// next pass.
static void refresh_item(channel_strip& strip, int16_t& shown, const int16_t& target,
                         void (*draw)(channel_strip&)) {
    if (shown != target) {
        shown = target;
        service_playback();
        draw(strip);
    }
    service_playback();
}

void refresh_strips() {
    for (channel_strip& strip : channel_strips)
        refresh_item(strip, strip.volume_shown, strip.volume_target, draw_fader);
    service_playback();
    if (ui_ticks == 0) return;
    for (channel_strip& strip : channel_strips) {
        refresh_item(strip, strip.level_shown, strip.level_target, draw_meter);
        refresh_item(strip, strip.program_shown, strip.program_target, draw_program);
        refresh_item(strip, strip.pan_shown, strip.pan_target, draw_pan);
    }
    if (ui_ticks < 2) return;
    for (channel_strip& strip : channel_strips) {
        if (strip.level_shown != 0) {
            --strip.level_target;
            --strip.level_shown;
            service_playback();
            clear_meter_segment(strip);
        }
        service_playback();
    }
    ui_ticks = 0;
}
