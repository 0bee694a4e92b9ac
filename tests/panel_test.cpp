// The mixer panel as drawn on the screen: the geometry of every strip element, the labels,
// the run indicator, the selection, and whole screens against golden files.
#include "bgi/font8x8.h"
#include "console/panel.h"
#include "machine/machine.h"
#include "screen_util.h"
#include "sequencer/playback.h"
#include <gtest/gtest.h>

namespace {

// Draws the mixer panel on a freshly started machine and compares the screen with a stored
// picture. The fixture starts the machine on virtual time and draws the panel before each test
// body; the second test then alters the shared channel strips and redraws before comparing.
class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_wiring wiring;
        wiring.virtual_time = true;
        machine_start(wiring);
        playing = 0;
        ui_ticks = 0;
        draw_panel();
    }
    void TearDown() override { machine_shutdown(); }
};

TEST_F(Panel, FreshPanelMatchesGolden) {
    EXPECT_EQ(compare_with_golden("panel_fresh.pbm"), "");
}

TEST_F(Panel, PanelFollowingSongMatchesGolden) {
    // Row {3, 12, 90, 63, 56, true} gives strip 3 level 12, volume 90, pan 63 and program 56, and
    // is the only muted one. Volume, pan and program each reach 127 in some row.
    const struct {
        int strip, level, volume, pan, program;
        bool muted;
    } settings[] = {
        {0, 10, 100, 0, 0, false}, {1, 8, 127, 127, 24, false}, {2, 1, 64, 40, 127, false},
        {3, 12, 90, 63, 56, true}, {9, 5, 30, 90, 9, false},    {15, 3, 1, 116, 99, false},
    };
    for (auto& s : settings) {
        channel_strip& strip = channel_strips[s.strip];
        strip.level_target = static_cast<int16_t>(s.level);
        strip.volume_target = static_cast<int16_t>(s.volume);
        strip.pan_target = static_cast<int16_t>(s.pan);
        strip.program_target = static_cast<int16_t>(s.program);
        // The flag is cleared before the label is drawn, since the label call is handed the strip
        // itself.
        if (s.muted) {
            strip.enabled = 0;
            draw_enable_label(strip);
        }
    }
    ui_ticks = 1;
    refresh_strips();
    draw_channel_number(channel_strips[9], 1);
    draw_run_indicator(1);
    EXPECT_EQ(compare_with_golden("panel_playing.pbm"), "");
}

} // namespace
