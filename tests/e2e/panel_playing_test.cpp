// The panel following a song that the player plays in virtual time, seen in the snapshots
// that the key script and the end of graphics mode write.
#include "player_run.h"
#include "screen_util.h"
#include "song_builder.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A strip element read from a screen held in video memory layout.
struct screen_reader {
    std::vector<uint8_t> memory;
    bool at(int x, int y) const { return cga_pixel(memory.data(), x, y); }
    int meter(int strip) const {
        int n = 0;
        for (int k = 0; k < 10; ++k) n += at(40 * strip + 19, 6 + 6 * k);
        return n;
    }
    int knob_top(int strip) const {
        for (int y = 110; y <= 172; ++y)
            if (at(40 * strip + 13, y)) return y;
        return -1;
    }
    int pan_mark(int strip) const {
        for (int dx = 9; dx <= 30; ++dx)
            if (at(40 * strip + dx, 81)) return dx;
        return -1;
    }
    bool program_dot(int strip) const { return at(40 * strip + 28, 104); }
    bool muted(int strip) const { return !at(40 * strip + 8 + 1, 67); } // PLAY is white there
};

TEST(PanelPlaying, StripsFollowTheSongAndTheMetersFallBack) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.event(0, {0xC0, 24})
        .event(0, {0xB0, 7, 100})
        .event(0, {0xB0, 10, 0})
        .event(0, {0x90, 60, 127})
        .event(0, {0xC3, 0})
        .event(0, {0xB3, 7, 64})
        .event(0, {0xB3, 10, 127})
        .event(0, {0x93, 64, 48})
        .event(0, {0xB9, 7, 127})
        .event(96 * 8, {0x80, 60, 0}) // eight beats on, after every snapshot
        .end();
    song.write(dir + "/song.mid");
    const player_result run =
        run_player(dir, {"song.mid"},
                   {{"VARNOLO_KEYS", "Tab F10 +300ms snap:early.pbm +2s snap:late.pbm +4s F9 y"},
                    {"VARNOLO_SNAPSHOT", dir + "/last.pbm"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const screen_reader early{read_pbm_screen(dir + "/early.pbm")};
    const screen_reader late{read_pbm_screen(dir + "/late.pbm")};
    const screen_reader last{read_pbm_screen(dir + "/last.pbm")};
    ASSERT_FALSE(early.memory.empty() || late.memory.empty() || last.memory.empty());

    // Channel 1 (strip 0) was muted by Tab before the song started: its Note On shows no level.
    EXPECT_TRUE(early.muted(0));
    EXPECT_EQ(early.meter(0), 0);
    EXPECT_EQ(early.knob_top(0), 160 - 100 * 48 / 127);
    EXPECT_EQ(early.pan_mark(0), 9);
    EXPECT_TRUE(early.program_dot(0));
    // Channel 4: velocity 48 lights four segments, then the meter falls back.
    EXPECT_FALSE(early.muted(3));
    EXPECT_GE(early.meter(3), 1);
    EXPECT_LE(early.meter(3), 4);
    EXPECT_EQ(early.knob_top(3), 136);
    EXPECT_EQ(early.pan_mark(3), 29);
    EXPECT_TRUE(early.program_dot(3));
    EXPECT_EQ(early.knob_top(9), 112);
    // Untouched strips keep their start look.
    EXPECT_EQ(early.knob_top(5), 160);
    EXPECT_EQ(early.pan_mark(5), 19);
    EXPECT_FALSE(early.program_dot(5));
    EXPECT_EQ(late.meter(3), 0);
    EXPECT_EQ(late.knob_top(3), 136);
    // The last screen, written when graphics mode ends after quitting: the strips as shown.
    EXPECT_EQ(last.meter(3), 0);
    EXPECT_EQ(last.knob_top(9), 112);
    std::filesystem::remove_all(dir);
}

} // namespace
