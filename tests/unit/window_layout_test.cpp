// The window's geometry and title as plain functions: the scale chosen for an area, where the
// screen sits in a window of any shape, and the title's words.
#include "host/screens/window_layout.h"
#include <gtest/gtest.h>

namespace {

TEST(WindowLayout, TheLargestScaleThatFitsIsChosen) {
    struct area_case {
        int width, height;
        pixel_scale expected;
    };
    const area_case cases[] = {
        {3840, 2160, {2, 5}}, {1600, 1200, {2, 5}}, {1280, 1000, {2, 5}}, // 2x5 is 1280x1000
        {1279, 1000, {1, 2}}, {1280, 999, {2, 4}},  {1280, 800, {2, 4}},  // 2x4 is 1280x800
        {1280, 799, {1, 2}},  {640, 400, {1, 2}},   {640, 399, {1, 1}},   // 1x2 is 640x400
        {640, 200, {1, 1}},   {639, 199, {1, 1}},   {0, 0, {1, 1}},
    };
    for (const area_case& c : cases)
        EXPECT_EQ(scale_for_area(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(WindowLayout, TheScreenIsCentredWithBarsAround) {
    struct window_case {
        int width, height;
        window_rect expected;
    };
    const window_case cases[] = {
        {1280, 1000, {0, 0, 1280, 1000}},    {1600, 1200, {160, 100, 1280, 1000}},
        {1920, 1080, {320, 40, 1280, 1000}}, {1280, 1024, {0, 12, 1280, 1000}},
        {1400, 900, {60, 50, 1280, 800}},    {900, 700, {130, 150, 640, 400}},
        {641, 201, {0, 0, 640, 200}},        {500, 150, {0, 0, 640, 200}},
    };
    for (const window_case& c : cases)
        EXPECT_EQ(letterbox(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(WindowLayout, TheTitleNamesTheSongAndItsPlayingTime) {
    struct title_case {
        std::string song;
        bool playing;
        uint64_t seconds;
        std::string expected;
        now_playing place = {};
    };
    const now_playing third_of_twelve{3, 12};
    now_playing paused{3, 12};
    paused.paused = true;
    now_playing one_of_one{1, 1};
    one_of_one.paused = true;
    const title_case cases[] = {
        {"", false, 0, "Varnolo"},
        {"", true, 5, "Varnolo"},
        {"demo.mid", false, 0, "demo.mid \u2014 stopped \u2014 Varnolo"},
        {"songs/Old Tune.MID", false, 40, "Old Tune.MID \u2014 stopped \u2014 Varnolo"},
        {"demo.mid", true, 0, "demo.mid \u2014 playing 0:00 \u2014 Varnolo"},
        {"demo.mid", true, 83, "demo.mid \u2014 playing 1:23 \u2014 Varnolo"},
        {"/a/b/demo", true, 3599, "demo \u2014 playing 59:59 \u2014 Varnolo"},
        {"demo.mid", true, 3725, "demo.mid \u2014 playing 1:02:05 \u2014 Varnolo"},
        // In a list of songs the song's place comes first; a pause is said.
        {"a/song.mid", true, 83, "3/12 song.mid \u2014 playing 1:23 \u2014 Varnolo",
         third_of_twelve},
        {"song.mid", false, 0, "3/12 song.mid \u2014 stopped \u2014 Varnolo", third_of_twelve},
        {"song.mid", true, 83, "3/12 song.mid \u2014 paused 1:23 \u2014 Varnolo", paused},
        {"song.mid", true, 5, "song.mid \u2014 paused 0:05 \u2014 Varnolo", one_of_one},
        {"", true, 5, "Varnolo", third_of_twelve},
    };
    for (const title_case& c : cases)
        EXPECT_EQ(window_title(c.song, c.playing, c.seconds, c.place), c.expected) << c.song;
}

} // namespace
