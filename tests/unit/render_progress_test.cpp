// The length the render's progress line gives a song: its first track from 60 beats a minute,
// each Set Tempo in force from its tick.
#include "host/screens/render_progress.h"
#include <gtest/gtest.h>
#include <iterator>

namespace {

const uint8_t timed_song[] = {
    'M', 'T',  'h',  'd',  0,    0,    0,    6,  0, 0, 0, 1, 0, 96, //
    'M', 'T',  'r',  'k',  0,    0,    0,    25,                    //
    0,   0x90, 60,   100,                                           // a note at once
    96,  0xFF, 0x51, 3,    0x07, 0xA1, 0x20, // a beat at 60, then 120 a minute
    96,  0x80, 60,   0,                      // half a second
    48,  0xF0, 3,    0x7E, 0x7F, 0xF7,       // a quarter of a second
    96,  0xFF, 0x2F, 0,                      // and half a second more
};

TEST(RenderProgress, ASongsLengthFollowsItsTempoChanges) {
    const std::vector<uint8_t> file(std::begin(timed_song), std::end(timed_song));
    EXPECT_DOUBLE_EQ(song_seconds(file), 2.25);
}

TEST(RenderProgress, WhatIsNoSongHasNoLength) {
    std::vector<uint8_t> cut(std::begin(timed_song), std::end(timed_song));
    // The sysex cut off after its status: its delta time is still waited, as the player does.
    cut.resize(cut.size() - 8);
    EXPECT_DOUBLE_EQ(song_seconds(cut), 1.75);
    cut.resize(10);
    EXPECT_DOUBLE_EQ(song_seconds(cut), 0.0);
    EXPECT_DOUBLE_EQ(song_seconds(std::vector<uint8_t>(40, 0)), 0.0);
}

} // namespace
