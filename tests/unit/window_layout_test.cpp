// The window's geometry and title as plain functions: the scale chosen for an area, where the
// screen sits in a window of any shape, the sharp scaling's sampling, and the title's words.
#include "host/screens/window_layout.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each limit is tried at its exact size and one pixel short of it: 1280x1000 takes 2x5, while
// 1279x1000 falls past 2x4 as well, since both need 1280 across, and lands on 1x2. Two rules show
// only at the ends of the table: 2x5 is the ceiling even at 3840x2160, and 1x1 is the floor,
// returned for areas too small to hold it, down to 0x0.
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

// The rectangle has the size of the chosen scale and its offset is half of what is left over:
// 1400x900 takes 2x4, so (1400 - 1280) / 2 = 60 and (900 - 800) / 2 = 50. An odd pixel left over
// is dropped, so 641x201 starts at 0,0. A window smaller than 640x200 keeps the full 1x1 size at
// offset 0, never a negative one.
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

// The tighter side decides. At 1366x768 the height does: 768 * 4 / 3 = 1024 across, leaving (1366
// - 1024) / 2 = 171 on the left. At 1024x1024 the width does: 1024 * 3 / 4 = 768 down, with 128
// above. Unlike the whole-number scales, this one may go below 640 across, as 640x300 gives
// 400x300.
TEST(WindowLayout, SharpFillsTheLargest4By3Rectangle) {
    struct area_case {
        int width, height;
        window_rect expected;
    };
    const area_case cases[] = {
        {1366, 768, {171, 0, 1024, 768}},  {1920, 1080, {240, 0, 1440, 1080}},
        {800, 600, {0, 0, 800, 600}},      {640, 300, {120, 0, 400, 300}},
        {1024, 1024, {0, 128, 1024, 768}}, {3840, 2160, {480, 0, 2880, 2160}},
    };
    for (const area_case& c : cases) {
        EXPECT_EQ(sharp_area(c.width, c.height), c.expected) << c.width << "x" << c.height;
        // The same areas go through both modes, so a mix-up in the choice between sharp_area and
        // letterbox shows here.
        EXPECT_EQ(screen_place(window_scaling::sharp, c.width, c.height), c.expected);
        EXPECT_EQ(screen_place(window_scaling::integer, c.width, c.height),
                  letterbox(c.width, c.height));
    }
}

// Sharp sizes round down: a height of 740 gives 740 * 4 / 3 = 986.67, so 986. At 1920x1050 the
// height would allow 1400x1050, and the cap brings it to 1280x960. Integer scaling at 1366x740
// misses 2x4 by 60 rows and drops to 640x400.
TEST(WindowLayout, TheWindowOpensAtTheLargestSizeThatFits) {
    struct open_case {
        window_scaling scaling;
        int width, height;
        window_size expected;
    };
    const open_case cases[] = {
        {window_scaling::sharp, 1366, 740, {986, 740}},   // 72 % of a 1366x768 desktop
        {window_scaling::sharp, 1920, 1050, {1280, 960}}, // no larger than 1280x960
        {window_scaling::sharp, 794, 541, {721, 541}},
        {window_scaling::integer, 1366, 740, {640, 400}},
        {window_scaling::integer, 1920, 1050, {1280, 1000}},
    };
    for (const open_case& c : cases)
        EXPECT_EQ(window_size_for_area(c.scaling, c.width, c.height), c.expected)
            << c.width << "x" << c.height;
    // The least size depends on the mode: 4:3 at the full 640 columns for sharp, the 1x1 scale for
    // integer.
    EXPECT_EQ(window_least_size(window_scaling::sharp), (window_size{640, 480}));
    EXPECT_EQ(window_least_size(window_scaling::integer), (window_size{640, 200}));
}

// Sharp scaling along an axis: a whole-pixel scale shows each pixel that many times, unmixed;
// any other scale shows every source pixel, in order, mixing only across an edge, and never
// over more than one shown pixel per edge.
TEST(WindowLayout, SharpSamplingMixesOnlyAtEdgesOverLessThanAPixel) {
    for (int shown : {640, 1280, 1920}) {
        const std::vector<axis_sample> samples = sharp_axis(640, shown);
        // Fatal, because the loop below indexes samples by every x up to shown.
        ASSERT_EQ(samples.size(), size_t(shown));
        for (int x = 0; x < shown; ++x)
            ASSERT_EQ(samples[size_t(x)], (axis_sample{x * 640 / shown, 0})) << shown << " " << x;
    }
    // Most pairs are the two axes of rectangles in the 4:3 test, such as 640 over 1024 with 200
    // over 768. 200 over 600 is a whole scale of 3 and must pass the general rules too.
    for (const auto& [source, shown] : std::vector<std::pair<int, int>>{{640, 1024},
                                                                        {640, 1440},
                                                                        {640, 800},
                                                                        {200, 768},
                                                                        {200, 1080},
                                                                        {200, 600},
                                                                        {200, 741}}) {
        SCOPED_TRACE(std::to_string(source) + " over " + std::to_string(shown));
        const std::vector<axis_sample> samples = sharp_axis(source, shown);
        ASSERT_EQ(samples.size(), size_t(shown));
        EXPECT_EQ(samples.front(), (axis_sample{0, 0}));
        // Weight 0 on the last pixel matters: a mix there would need a source pixel past the end.
        EXPECT_EQ(samples.back(), (axis_sample{source - 1, 0}));
        std::vector<int> mixed_per_edge(size_t(source), 0);
        for (int x = 0; x < shown; ++x) {
            const axis_sample& s = samples[size_t(x)];
            ASSERT_GE(s.weight, 0);
            ASSERT_LT(s.weight, 256);
            if (x > 0) {
                const axis_sample& before = samples[size_t(x) - 1];
                // In order, and no source pixel is passed over.
                ASSERT_GE(s.first, before.first);
                // With the first sample at 0 and the last at source - 1, steps of 0 or 1 mean that
                // no source pixel can be missed.
                ASSERT_LE(s.first, before.first + 1);
                if (s.first == before.first) {
                    // Within one source pixel the share of the next one may only grow, so the
                    // picture never steps back towards the earlier pixel.
                    ASSERT_GE(s.weight, before.weight);
                }
            }
            // Unmixed samples stop at the first operand and are not counted; a mixed one counts
            // against the edge between first and first + 1.
            if (s.weight && ++mixed_per_edge[size_t(s.first)] > 1)
                ADD_FAILURE() << "the edge after " << s.first << " is mixed twice, at " << x;
        }
    }
    // Smaller than the source: filtered down, within the source.
    for (const axis_sample& s : sharp_axis(640, 400)) {
        EXPECT_GE(s.first, 0);
        // A nonzero weight also draws on first + 1, so 639 is allowed only with weight 0.
        EXPECT_LT(s.first + (s.weight > 0), 640);
    }
}

TEST(WindowLayout, TheTitleNamesTheSongAndItsPlayingTime) {
    struct title_case {
        std::string song;
        bool playing;
        uint64_t seconds;
        std::string expected;
        // The defaults let a case leave out place and hint, which then add nothing to the title.
        now_playing place = {};
        std::string hint = {};
    };
    const now_playing third_of_twelve{3, 12};
    now_playing paused{3, 12};
    paused.paused = true;
    // A list of one song shows no "1/1" in its title, though the pause is still told.
    now_playing one_of_one{1, 1};
    one_of_one.paused = true;
    now_playing changed;
    // Per mille here, percent in the title: 850 reads as 85%.
    changed.listener.speed_per_mille = 850;
    changed.listener.volume_percent = 0;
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
        // A song that does not play whole says what plays, after its state.
        {"f1.mid",
         false,
         0,
         "f1.mid \u2014 stopped \u2014 only track 1 of 5 plays \u2014 Varnolo",
         {},
         "only track 1 of 5 plays"},
        {"f2.mid", true, 83,
         "3/12 f2.mid \u2014 paused 1:23 \u2014 only sequence 1 of 3 plays \u2014 Varnolo", paused,
         "only sequence 1 of 3 plays"},
        {"", false, 0, "Varnolo", {}, "only track 1 of 5 plays"},
        // The listener's settings not at their defaults come last.
        {"f3.mid", true, 83,
         "f3.mid \u2014 playing 1:23 \u2014 only track 1 of 2 plays \u2014 speed 85%, volume 0% "
         "\u2014 Varnolo",
         changed, "only track 1 of 2 plays"},
        {"f3.mid", false, 0, "f3.mid \u2014 stopped \u2014 speed 85%, volume 0% \u2014 Varnolo",
         changed},
    };
    for (const title_case& c : cases)
        EXPECT_EQ(window_title(c.song, c.playing, c.seconds, c.place, c.hint), c.expected)
            << c.song;
}

} // namespace
