// The whole player driven by scripted keys in virtual time: the console's commands and dialogs
// as the serial line, the report and the screen show them.
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int ticks_per_second = 96; // 96 ticks a quarter at the 60 beats a minute of a start

// Two channels playing a note every quarter second for twenty seconds: channel 1 key 60 at
// velocity 100, channel 2 key 64 at velocity 90.
song_builder steady_song() {
    song_builder s;
    s.division = 96;
    s.event(0, {0xB0, 7, 100}).event(0, {0xB1, 7, 100}).event(0, {0xC0, 0});
    for (int i = 0; i < 80; ++i) {
        s.event(i == 0 ? 0 : 12, {0x90, 60, 100}).event(0, {0x91, 64, 90});
        s.event(12, {0x90, 60, 0}).event(0, {0x91, 64, 0});
    }
    s.end(12);
    return s;
}

// Sets channel 1's volume and ends half a second later.
song_builder volume_song(uint8_t volume) {
    song_builder s;
    s.division = 96;
    s.event(0, {0xB0, 7, volume});
    s.end(48);
    return s;
}

struct box {
    int left, top, right, bottom;
};
constexpr box number_box(int strip) {
    return {40 * strip + 8, 174, 40 * strip + 30, 182};
}
constexpr box enable_label(int strip) {
    return {40 * strip + 8, 66, 40 * strip + 31, 74};
}
constexpr box run_indicator{614, 188, 625, 196};
constexpr box quit_box{200, 60, 400, 120};
constexpr box about_box{200, 40, 400, 120};

class ConsoleRun : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();

    void SetUp() override { steady_song().write(dir + "/song.mid"); }

    player_result run(const std::string& keys) {
        return run_player(dir, {"song.mid"},
                          {{"VARNOLO_KEYS", keys}, {"VARNOLO_COM1", "capture:line.txt"}});
    }
    std::vector<line_byte> line() { return read_capture(dir + "/line.txt"); }
    std::vector<channel_message> messages() { return read_messages(line()); }
    screen_image snap(const std::string& name) {
        screen_image image = read_pbm(dir + "/" + name);
        EXPECT_EQ(image.width, 640) << name;
        EXPECT_EQ(image.height, 200) << name;
        if (image.width != 640 || image.height != 200) image = {};
        return image;
    }
    static int lit(const screen_image& s, box b) {
        return s.bits.empty() ? 0 : s.lit_count(b.left, b.top, b.right, b.bottom);
    }
    static bool inverted(const screen_image& s, box b) {
        return lit(s, b) * 2 > (b.right - b.left + 1) * (b.bottom - b.top + 1);
    }
    static bool same_outside(const screen_image& a, const screen_image& b,
                             const std::vector<box>& boxes) {
        std::vector<std::vector<int>> rects;
        for (const box& r : boxes) rects.push_back({r.left, r.top, r.right, r.bottom});
        std::string where;
        const bool same = !a.bits.empty() && a.same_outside(b, rects, &where);
        if (!same) ADD_FAILURE() << "screens differ at " << where;
        return same;
    }
    static int sounding_notes(const std::vector<channel_message>& all, int channel) {
        int n = 0;
        for (const auto& m : note_ons(all, channel)) n += m.data2 != 0;
        return n;
    }
};

TEST_F(ConsoleRun, QuittingAtOnceReportsNoPlayback) {
    const auto r = run("F9 y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(report_value(r.out, "Total Step"), 0);
    EXPECT_EQ(report_value(r.out, "Tempo"), 120);
    EXPECT_TRUE(note_ons(messages(), 0).empty());
}

TEST_F(ConsoleRun, StartsWithStripOneSelectedAndTheNoteIcon) {
    const auto r = run("snap:start.pbm F10 snap:playing.pbm F10 snap:stopped.pbm F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto start = snap("start.pbm"), playing = snap("playing.pbm");
    const auto stopped = snap("stopped.pbm");
    EXPECT_TRUE(inverted(start, number_box(0)));
    for (int strip = 1; strip < 16; ++strip) EXPECT_FALSE(inverted(start, number_box(strip)));
    EXPECT_GT(lit(start, run_indicator), 0);
    // F10 starts: the note icon, as at the start; F10 again stops: the stop icon, and the
    // indicator is all that changed.
    EXPECT_TRUE(start.same_inside(playing, run_indicator.left, run_indicator.top,
                                  run_indicator.right, run_indicator.bottom));
    EXPECT_FALSE(stopped.same_inside(playing, run_indicator.left, run_indicator.top,
                                     run_indicator.right, run_indicator.bottom));
    EXPECT_TRUE(same_outside(stopped, playing, {run_indicator}));
}

TEST_F(ConsoleRun, LeftAndRightWrapAndRedrawOnlyTheTwoNumbers) {
    std::string keys = "snap:start.pbm Left snap:left.pbm Right snap:right.pbm";
    for (int i = 0; i < 16; ++i) keys += " Right";
    keys += " snap:round.pbm F9 y";
    const auto r = run(keys);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto start = snap("start.pbm"), left = snap("left.pbm");
    EXPECT_TRUE(inverted(left, number_box(15)));
    EXPECT_FALSE(inverted(left, number_box(0)));
    EXPECT_TRUE(same_outside(left, start, {number_box(0), number_box(15)}));
    EXPECT_TRUE(snap("right.pbm") == start);
    EXPECT_TRUE(snap("round.pbm") == start);
}

struct mute_case {
    const char* keys;
    bool first_muted, second_muted;
};

TEST_F(ConsoleRun, TabMutesTheSelectedChannel) {
    const mute_case cases[] = {
        {"Tab", true, false},          {"Tab Tab", false, false},
        {"CtrlI", true, false},        {"ShiftTab", false, false},
        {"Right Tab", false, true},    {"Left Left Right Right Right Tab", false, true},
        {"Tab Right Tab", true, true},
    };
    for (const auto& c : cases) {
        const auto r = run(std::string(c.keys) + " F10 +2s F9 y");
        ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
        const auto all = messages();
        // Every note still goes out; a muted channel's with velocity 0.
        EXPECT_GE(note_ons(all, 0).size(), 14u) << c.keys;
        EXPECT_GE(note_ons(all, 1).size(), 14u) << c.keys;
        EXPECT_EQ(sounding_notes(all, 0) == 0, c.first_muted) << c.keys;
        EXPECT_EQ(sounding_notes(all, 1) == 0, c.second_muted) << c.keys;
    }
}

TEST_F(ConsoleRun, TabRedrawsOnlyTheEnableLabel) {
    const auto r = run("snap:start.pbm Tab snap:muted.pbm Tab snap:again.pbm F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto start = snap("start.pbm"), muted = snap("muted.pbm");
    EXPECT_FALSE(muted.same_inside(start, enable_label(0).left, enable_label(0).top,
                                   enable_label(0).right, enable_label(0).bottom));
    EXPECT_TRUE(same_outside(muted, start, {enable_label(0)}));
    EXPECT_TRUE(snap("again.pbm") == start);
}

// Strip 1's fader area without its track columns, rows `from` to 172, shifted up by `rows`.
bool knob_moved_up(const screen_image& before, const screen_image& after, int rows) {
    if (before.bits.empty() || after.bits.empty()) return false;
    for (int y = 110 + rows; y <= 172; ++y)
        for (int x = 7; x <= 31; ++x) {
            if (x == 19 || x == 20) continue;
            if (after.lit(x, y - rows) != before.lit(x, y)) return false;
        }
    return true;
}

TEST_F(ConsoleRun, FaderKeysStopAtTheEnds) {
    volume_song(126).write(dir + "/song.mid");
    auto r = run("F10 +1s snap:v126.pbm Up snap:v127.pbm Up snap:still.pbm Down Down Down "
                 "snap:v121.pbm F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto v126 = snap("v126.pbm"), v127 = snap("v127.pbm");
    // 126 draws the knob at row 113, 127 at row 112. A second Up stays at 127 (the knob is
    // drawn again in the same place), so three Downs give 121, at row 115; from 128 they
    // would give 122, at row 114.
    EXPECT_TRUE(knob_moved_up(v126, v127, 1));
    EXPECT_FALSE(v126 == v127);
    EXPECT_TRUE(snap("still.pbm") == v127);
    EXPECT_TRUE(knob_moved_up(snap("v121.pbm"), v126, 2));

    volume_song(1).write(dir + "/song.mid");
    r = run("F10 +1s Down snap:v0.pbm Down Up Up Up snap:v6.pbm F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    // 1 and 0 both draw at row 160; from 0, three steps up give 6, drawn two rows higher.
    EXPECT_TRUE(knob_moved_up(snap("v0.pbm"), snap("v6.pbm"), 2));
}

TEST_F(ConsoleRun, FaderKeysSendNothing) {
    ASSERT_EQ(run("F10 +1s +1s F9 y").status, 0);
    const auto plain = line();
    ASSERT_EQ(run("F10 +1s Up Up Down Up Down Down Down +1s F9 y").status, 0);
    const auto nudged = line();
    ASSERT_GT(plain.size(), 100u);
    ASSERT_EQ(plain.size(), nudged.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].value, nudged[i].value) << i;
        EXPECT_EQ(plain[i].time_us, nudged[i].time_us) << i;
    }
}

TEST_F(ConsoleRun, QuitBoxGoesOnForAnyKeyButY) {
    for (const char* key : {"n", "Esc", "Enter", "F9", "Space"}) {
        const auto r = run(std::string("snap:before.pbm F9 snap:box.pbm ") + key +
                           " snap:after.pbm F10 +2s F9 y");
        ASSERT_EQ(r.status, 0) << key << ": " << r.err;
        // The loop went on: the song was started after the box closed.
        EXPECT_GT(report_value(r.out, "Total Step"), 0) << key;
        const auto before = snap("before.pbm"), shown = snap("box.pbm");
        ASSERT_FALSE(shown.bits.empty());
        // Double outer line, a gap, a single inner line; the text centred at (300, 80) and
        // (300, 100); the rest of the screen as it was, and all of it back after closing.
        for (int x = 200; x <= 400; ++x) EXPECT_TRUE(shown.lit(x, 60) && shown.lit(x, 120)) << x;
        for (int x = 201; x <= 399; ++x) EXPECT_TRUE(shown.lit(x, 61)) << x;
        for (int x = 203; x <= 397; ++x) EXPECT_TRUE(!shown.lit(x, 62) && shown.lit(x, 63)) << x;
        EXPECT_GT(lit(shown, {264, 76, 335, 83}), 20) << key;
        EXPECT_GT(lit(shown, {284, 96, 315, 103}), 10) << key;
        EXPECT_EQ(lit(shown, {205, 66, 395, 72}), 0) << key;
        EXPECT_TRUE(same_outside(shown, before, {quit_box})) << key;
        EXPECT_TRUE(snap("after.pbm") == before) << key;
    }
}

TEST_F(ConsoleRun, YInTheQuitBoxQuits) {
    for (const char* key : {"y", "Y"}) {
        const auto r = run(std::string("F9 ") + key + " F10 +2s F9 y");
        EXPECT_EQ(r.status, 0) << key << ": " << r.err;
        EXPECT_EQ(report_value(r.out, "Total Step"), 0) << key;
        EXPECT_NE(r.out.find("Play  Time"), std::string::npos) << key;
    }
}

TEST_F(ConsoleRun, AboutBoxShowsItsLinesAndRestoresTheScreen) {
    const auto r = run("snap:before.pbm F1 snap:about.pbm Enter snap:after.pbm F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = snap("before.pbm"), about = snap("about.pbm");
    ASSERT_FALSE(about.bits.empty());
    for (int x = 200; x <= 400; ++x) EXPECT_TRUE(about.lit(x, 40) && about.lit(x, 120)) << x;
    EXPECT_GT(lit(about, {272, 56, 327, 63}), 20); // "Varnolo"
    EXPECT_GT(lit(about, {268, 71, 331, 78}), 20); // "Ver 0.11"
    EXPECT_GT(lit(about, {204, 86, 396, 93}), 20); // the credit line
    EXPECT_EQ(lit(about, {205, 46, 395, 52}), 0);
    EXPECT_TRUE(same_outside(about, before, {about_box}));
    EXPECT_TRUE(snap("after.pbm") == before);
}

TEST_F(ConsoleRun, AnyKeyClosesTheAboutBoxWithoutActing) {
    for (const char* key : {"F9", "F10", "Tab", "Left", "Up", "F1", "y"}) {
        const auto r = run(std::string("snap:before.pbm F1 ") + key + " snap:after.pbm F9 y");
        ASSERT_EQ(r.status, 0) << key << ": " << r.err;
        EXPECT_EQ(report_value(r.out, "Total Step"), 0) << key; // F10 did not start the song
        EXPECT_TRUE(snap("after.pbm") == snap("before.pbm")) << key;
    }
}

TEST_F(ConsoleRun, TheSongGoesOnWhileADialogIsOpen) {
    const auto r = run("F10 +1s F1 +3s x +1s F9 +2s n +1s F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto all = messages();
    std::vector<uint64_t> starts;
    for (const auto& m : note_ons(all, 0))
        if (m.data2 != 0) starts.push_back(m.time_us);
    // About eight seconds of playing, a note every quarter second, none held back.
    ASSERT_GE(starts.size(), 30u);
    for (size_t i = 1; i < starts.size(); ++i) {
        const auto gap = starts[i] - starts[i - 1];
        EXPECT_NEAR(static_cast<double>(gap), 250000.0, 1e6 / ticks_per_second) << i;
    }
}

TEST_F(ConsoleRun, WhileADialogIsOpenOnlyTheRunIndicatorChanges) {
    // 64 interrupts at 96 a second apart: the indicator has blinked once between the two.
    const auto r = run("F10 +1s F1 snap:a.pbm +667ms snap:b.pbm +2s x snap:closed.pbm +1s F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = snap("a.pbm"), b = snap("b.pbm");
    EXPECT_FALSE(a.same_inside(b, run_indicator.left, run_indicator.top, run_indicator.right,
                               run_indicator.bottom));
    EXPECT_TRUE(same_outside(a, b, {run_indicator}));
    // Once closed, the meters under the box's blank top are back.
    EXPECT_GT(lit(snap("closed.pbm"), {205, 46, 395, 52}), 0);
    EXPECT_EQ(lit(a, {205, 46, 395, 52}), 0);
}

TEST_F(ConsoleRun, QuittingWhilePlayingStopsTheSongFirst) {
    const auto r = run("F10 +2500ms F9 y");
    ASSERT_EQ(r.status, 0) << r.err;
    const long steps = report_value(r.out, "Total Step");
    EXPECT_GE(steps, 2 * ticks_per_second);
    EXPECT_LE(steps, 3 * ticks_per_second);
    const long play_time = report_value(r.out, "Play  Time");
    EXPECT_GE(play_time, 2);
    EXPECT_LE(play_time, 3);
    // The line ends with the sixteen channels' reset.
    const auto bytes = line();
    ASSERT_GE(bytes.size(), 112u);
    EXPECT_EQ(last_bytes(bytes, 112), stop_sequence_bytes());
}

} // namespace
