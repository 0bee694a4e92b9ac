// The format 1 to format 0 track merge: merged bytes against bytes written out by hand, and the
// header reader.
#include "host/songs/song_merge.h"
#include "merge_cases.h"
#include "song_builder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(MergeTracks, MergesEachCaseToTheBytesExpected) {
    for (const merge_case& c : merge_cases()) {
        // Starts with a stray byte, so a merge that appended to the output instead of replacing it
        // would fail the comparison.
        bytes merged = {0xEE};
        std::string error;
        ASSERT_TRUE(merge_tracks(c.file, merged, error)) << c.name << ": " << error;
        // The division is the header's last word, high byte first: 0x01 0xE0 gives 480. The
        // expected file is built with the same value.
        const uint16_t division = uint16_t(c.file[12] << 8 | c.file[13]);
        EXPECT_EQ(merged, format0(c.expected_track, division)) << c.name;
    }
}

TEST(MergeTracks, KeepsTheDivisionAsStored) {
    // 25 frames a second, 40 ticks a frame: the SMPTE form, a negative first byte.
    const bytes file = song_builder::file_of(1, 0xE728, {track({0x00, 0xFF, 0x2F, 0x00})});
    bytes merged;
    std::string error;
    ASSERT_TRUE(merge_tracks(file, merged, error)) << error;
    EXPECT_EQ(merged, format0({0x00, 0xFF, 0x2F, 0x00}, 0xE728));
}

TEST(MergeTracks, RefusesWhatItCannotMergeWithAReason) {
    const bytes tracks2 = song_builder::file_of(1, 96, {track({0x00, 0xFF, 0x2F, 0x00})});
    // Byte 9 is the low byte of the format word, after the 4 byte tag, the 4 byte length and the
    // high byte.
    auto with_format = [&](uint8_t format) {
        bytes file = tracks2;
        file[9] = format;
        return file;
    };
    bytes short_header = tracks2;
    // Byte 7 is the low byte of the header length; 5 is one short of the 6 bytes that the three
    // header words need.
    short_header[7] = 5;
    // The file ends after 14 bytes, but a length of 7 claims a fifteenth.
    bytes header_past_end(tracks2.begin(), tracks2.begin() + 14);
    header_past_end[7] = 7;
    // Each file is paired with the exact reason expected. A chunk with an unknown tag is no track,
    // so the XYZW file fails just as the bare header does.
    const struct {
        bytes file;
        std::string error;
    } cases[] = {
        {{}, "not a Standard MIDI File"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D', 0, 0, 0, 0},
         "not a Standard MIDI File"},
        {bytes(tracks2.begin(), tracks2.begin() + 13), "not a Standard MIDI File"},
        {short_header, "not a Standard MIDI File"},
        {header_past_end, "not a Standard MIDI File"},
        {with_format(0), "format 0 has one track already"},
        {with_format(2), "format 2 is not merged"},
        {with_format(7), "format 7 is not merged"},
        {bytes(tracks2.begin(), tracks2.begin() + 14), "no track chunks"},
        {concat(
             {bytes(tracks2.begin(), tracks2.begin() + 14), {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0}}),
         "no track chunks"},
    };
    for (const auto& c : cases) {
        bytes merged = {0xEE};
        std::string error;
        EXPECT_FALSE(merge_tracks(c.file, merged, error)) << c.error;
        EXPECT_EQ(error, c.error);
        // A refusal leaves the caller's output as it was, stray byte included.
        EXPECT_EQ(merged, bytes{0xEE}) << c.error;
    }
}

// Each delta is legal by itself: FF FF FF 7F holds four groups of seven one bits, 0x0FFFFFFF, the
// greatest value a delta time can have. Only the merged sum, 0x1FFFFFFE, does not fit.
TEST(MergeTracks, RefusesGapsTooLongForOneTrack) {
    // Two deltas of 0x0FFFFFFF around a byte that is stepped over: the note lies 2 * 0x0FFFFFFF
    // ticks after the first track's event, more than a delta time holds.
    const bytes file = song_builder::file_of(
        1, 96,
        {track({0x00, 0x90, 0x3C, 0x64}),
         track({0xFF, 0xFF, 0xFF, 0x7F, 0xF4, 0xFF, 0xFF, 0xFF, 0x7F, 0x91, 0x40, 0x64})});
    bytes merged;
    std::string error;
    EXPECT_FALSE(merge_tracks(file, merged, error));
    EXPECT_EQ(error, "events lie too far apart for one track");
}

TEST(MergeHeader, CountsTheTrackChunksPresent) {
    // The header declares 3 tracks, but only one is present so far.
    bytes file = song_builder::file_of(1, 480, {track({0x00, 0xFF, 0x2F, 0x00})}, 3);
    song_builder::put_chunk(file, "XFIH", {1, 2, 3});
    // The second real track. The XFIH chunk between them is stepped over, so the count comes to 2.
    song_builder::put_chunk(file, "MTrk", {0x00, 0xFF, 0x2F, 0x00});
    midi_header header;
    ASSERT_TRUE(read_midi_header(file, header));
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.tracks_declared, 3);
    EXPECT_EQ(header.division, 480);
    EXPECT_EQ(header.track_chunks, 2);

    ASSERT_TRUE(read_midi_header(song_builder::file_of(0, 0xE250, {}), header));
    EXPECT_EQ(header.format, 0);
    // The word is read as signed: 0xE250 is 57936, and 57936 - 65536 = -7600.
    EXPECT_EQ(header.division, int16_t(-7600));
    // A header with no track is still read, and the count of 2 left from the file before is
    // overwritten.
    EXPECT_EQ(header.track_chunks, 0);

    midi_header untouched;
    untouched.format = 9;
    // Twelve bytes end just before the division, so the header is incomplete and the caller's
    // structure must stay as it was.
    EXPECT_FALSE(read_midi_header(bytes(file.begin(), file.begin() + 12), untouched));
    EXPECT_EQ(untouched.format, 9);
}

} // namespace
