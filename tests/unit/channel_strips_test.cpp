// The channel strips: their start values, and the refresh pass with its pacing by the
// system clock count, seen both in the records and on the screen.
#include "console/panel.h"
#include "machine/machine.h"
#include "screen_util.h"
#include "sequencer/playback.h"
#include <gtest/gtest.h>

namespace {

// Lit meter segments of a strip as the screen shows them (a lit segment is white inside).
int meter_on_screen(const channel_strip& strip) {
    int lit_segments = 0;
    for (int k = 0; k < 10; ++k) lit_segments += lit(strip.x + 19, 6 + 6 * k);
    return lit_segments;
}

// The top row of the fader knob: its top edge crosses column x+13, the track does not.
int knob_top_on_screen(const channel_strip& strip) {
    for (int y = 110; y <= 172; ++y)
        if (lit(strip.x + 13, y)) return y;
    return -1;
}

// The left column of the pan mark, relative to the strip.
int pan_mark_on_screen(const channel_strip& strip) {
    for (int dx = 9; dx <= 30; ++dx)
        if (lit(strip.x + dx, strip.y + 81)) return dx;
    return -1;
}

// The ring's centre dot shows that a program has been drawn.
bool program_dot_on_screen(const channel_strip& strip) {
    return lit(strip.x + 28, strip.y + 104);
}

using Strips = panel_screen;

TEST_F(Strips, StartValues) {
    for (int i = 0; i < 16; ++i) {
        const channel_strip& s = channel_strips[i];
        EXPECT_EQ(s.x, 40 * i);
        EXPECT_EQ(s.y, 0);
        EXPECT_EQ(s.channel, i);
        EXPECT_EQ(s.enabled, 1);
        EXPECT_EQ(s.level_shown | s.level_target | s.volume_shown | s.volume_target, 0);
        EXPECT_EQ(s.pan_shown, 63);
        EXPECT_EQ(s.pan_target, 63);
        EXPECT_EQ(s.program_shown, -1);
        EXPECT_EQ(s.program_target, -1);
        EXPECT_EQ(meter_on_screen(s), 0);
        EXPECT_EQ(knob_top_on_screen(s), 160);
        EXPECT_EQ(pan_mark_on_screen(s), 19);
        EXPECT_FALSE(program_dot_on_screen(s));
    }
}

// One pass with each clock count: the volume always follows; meter, pan and program only
// after a clock tick; the decay only with two or more, and then the count starts again.
TEST_F(Strips, PacingByTheClockCount) {
    const struct {
        uint8_t ticks;
        bool paced_drawn;
        int level_after;
        uint8_t ticks_after;
    } cases[] = {{0, false, 0, 0}, {1, true, 7, 1}, {2, true, 6, 0}, {200, true, 6, 0}};
    for (auto c : cases) {
        draw_panel(); // a fresh panel and fresh strips for each count
        channel_strip& s = channel_strips[4];
        s.volume_target = 127;
        s.level_target = 7;
        s.pan_target = 0;
        s.program_target = 5;
        channel_strip& quiet = channel_strips[5]; // a meter at 0 is left alone
        ui_ticks = c.ticks;
        refresh_strips();
        SCOPED_TRACE(int(c.ticks));
        EXPECT_EQ(s.volume_shown, 127);
        EXPECT_EQ(knob_top_on_screen(s), 112);
        EXPECT_EQ(s.level_shown, c.level_after);
        EXPECT_EQ(s.level_target, c.paced_drawn ? c.level_after : 7);
        EXPECT_EQ(meter_on_screen(s), c.level_after);
        EXPECT_EQ(s.pan_shown, c.paced_drawn ? 0 : 63);
        EXPECT_EQ(pan_mark_on_screen(s), c.paced_drawn ? 9 : 19);
        EXPECT_EQ(s.program_shown, c.paced_drawn ? 5 : -1);
        EXPECT_EQ(program_dot_on_screen(s), c.paced_drawn);
        EXPECT_EQ(quiet.level_shown, 0);
        EXPECT_EQ(quiet.level_target, 0);
        EXPECT_EQ(ui_ticks, c.ticks_after);
    }
}

TEST_F(Strips, TwoNoteOnsBeforeAPassDrawOnlyTheLast) {
    channel_strip& s = channel_strips[2];
    s.level_target = 10;
    s.level_target = 3;
    ui_ticks = 1;
    refresh_strips();
    EXPECT_EQ(s.level_shown, 3);
    EXPECT_EQ(meter_on_screen(s), 3);
}

TEST_F(Strips, AMutedNoteOnDropsTheMeterAtOnce) {
    channel_strip& s = channel_strips[7];
    s.level_target = 6;
    ui_ticks = 1;
    refresh_strips();
    ASSERT_EQ(meter_on_screen(s), 6);
    s.level_target = 0; // a Note On on the muted channel
    ui_ticks = 2;
    refresh_strips();
    EXPECT_EQ(s.level_shown, 0);
    EXPECT_EQ(s.level_target, 0);
    EXPECT_EQ(meter_on_screen(s), 0);
}

TEST_F(Strips, AFullMeterFallsOneSegmentPerDecayAndStaysEmpty) {
    channel_strip& s = channel_strips[15];
    s.level_target = 10;
    ui_ticks = 1;
    refresh_strips();
    ASSERT_EQ(meter_on_screen(s), 10);
    for (int level = 9; level >= 0; --level) {
        ui_ticks = 2;
        refresh_strips();
        EXPECT_EQ(s.level_shown, level);
        EXPECT_EQ(s.level_target, level);
        EXPECT_EQ(meter_on_screen(s), level);
    }
    for (int pass = 0; pass < 3; ++pass) {
        ui_ticks = 5;
        refresh_strips();
    }
    EXPECT_EQ(s.level_shown, 0);
    EXPECT_EQ(s.level_target, 0);
    EXPECT_EQ(meter_on_screen(s), 0);
}

TEST_F(Strips, NothingDecaysWhileTheClockDoesNotCount) {
    channel_strip& s = channel_strips[1];
    s.level_target = 8;
    ui_ticks = 1;
    refresh_strips();
    for (int pass = 0; pass < 5; ++pass) refresh_strips(); // ui_ticks stays 1
    ui_ticks = 0;
    for (int pass = 0; pass < 5; ++pass) refresh_strips();
    EXPECT_EQ(s.level_shown, 8);
    EXPECT_EQ(meter_on_screen(s), 8);
}

TEST_F(Strips, AProgramChangeToProgramZeroShowsOne) {
    channel_strip& s = channel_strips[0];
    s.program_target = 0;
    ui_ticks = 1;
    refresh_strips();
    EXPECT_EQ(s.program_shown, 0);
    EXPECT_TRUE(program_dot_on_screen(s));
    // "1" centred on (x+19, 94): the digit's stem is the font's, in columns x+15 to x+22.
    EXPECT_GT(lit_count(s.x + 15, 90, s.x + 22, 97), 0);
    EXPECT_EQ(lit_count(s.x + 7, 89, s.x + 14, 97) + lit_count(s.x + 23, 89, s.x + 31, 97), 0);
}

} // namespace
