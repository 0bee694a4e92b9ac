// The programs a song chooses, for the built-in instrument to load ahead: each Program Change
// with its channel's bank and kind of part as a GS module keeps them, the choices a reset
// falls back to always among them, and only the track the player plays, as far as it loads.
#include "case_names.h"
#include "host/songs/song_programs.h"
#include "song_builder.h"
#include <gtest/gtest.h>
#include <vector>

void PrintTo(const program_choice& c, std::ostream* os) {
    *os << (c.rhythm ? "kit " : "bank ") << int{c.bank} << " program " << int{c.program};
}

namespace {

using choices = std::vector<program_choice>;

constexpr program_choice piano{0, 0, false}, standard_kit{0, 0, true};

struct programs_case {
    const char* name;
    std::vector<uint8_t> track; // events after the first delta's 0, End of Track added
    choices chosen;             // besides the reset's fallbacks
};
void PrintTo(const programs_case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> with_end(std::vector<uint8_t> track) {
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track;
}

// The GS reset and "use for rhythm part" (part 2, channel 2) as a track holds them.
const std::vector<uint8_t> gs_reset = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                                       0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const std::vector<uint8_t> part2_rhythm = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                                           0x40, 0x12, 0x15, 0x01, 0x18, 0xF7};

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class SongPrograms : public testing::TestWithParam<programs_case> {};

TEST_P(SongPrograms, AreTheChoicesOfTheTrackAsAGsModuleReadsThem) {
    const programs_case& c = GetParam();
    song_builder song;
    song.track = with_end(c.track);
    choices expected = c.chosen;
    expected.push_back(piano);
    expected.push_back(standard_kit);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(song_program_choices(song.file()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, SongPrograms,
    testing::Values(
        programs_case{"programs with the banks selected before them, each once",
                      {0x00, 0xB0, 0x00, 0x08, 0x00, 0xC0, 0x30, 0x00, 0xC1, 0x18,
                       0x00, 0xC0, 0x30, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xC0, 0x30},
                      {{8, 48, false}, {0, 24, false}, {0, 48, false}}},
        programs_case{"running status: two programs under one status byte",
                      {0x00, 0xC3, 0x05, 0x00, 0x06},
                      {{0, 5, false}, {0, 6, false}}},
        programs_case{"channel 10 chooses kits, and keeps no bank for them",
                      {0x00, 0xB9, 0x00, 0x05, 0x00, 0xC9, 0x19, 0x00, 0xB9, 0x20, 0x03},
                      {{0, 25, true}}},
        programs_case{"the bank's LSB changes nothing",
                      {0x00, 0xB2, 0x20, 0x07, 0x00, 0xC2, 0x10},
                      {{0, 16, false}}},
        programs_case{"a GS reset puts the banks back",
                      join({{0x00, 0xB4, 0x00, 0x10, 0x00}, gs_reset, {0x00, 0xC4, 0x28}}),
                      {{0, 40, false}}},
        programs_case{"a rhythm part set by GS: a kit, and the melodic program too",
                      join({{0x00}, part2_rhythm, {0x00, 0xC1, 0x10}}),
                      {{0, 16, true}, {0, 16, false}}},
        programs_case{
            "a system exclusive of another kind changes nothing",
            {0x00, 0xB0, 0x00, 0x02, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0xC0, 0x01},
            {{2, 1, false}}}),
    [](const auto& info) { return case_name(info.param.name); });

// A file the program would not load chooses only the fallbacks; of a format 1 song only the
// first track, which is the one the player plays; all of a song longer than the program's own
// image, which the player loads whole.
TEST(SongProgramsOf, OnlyWhatThePlayerPlays) {
    const choices fallbacks = {piano, standard_kit};
    EXPECT_EQ(song_program_choices({'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'}),
              fallbacks);

    song_builder first, second;
    first.event(0, {0xC0, 0x07}).end();
    second.event(0, {0xC1, 0x09}).end();
    const auto format_1 = song_builder::file_of(1, 96, {first, second});
    EXPECT_EQ(song_program_choices(format_1), (choices{piano, standard_kit, {0, 7, false}}));

    // The whole song plays, however far past the program's own image its programs lie.
    song_builder long_song;
    long_song.sysex(0, std::vector<uint8_t>(140000, 0x01));
    long_song.event(0, {0xC0, 0x07}).end();
    EXPECT_EQ(song_program_choices(long_song.file()),
              (choices{piano, standard_kit, {0, 7, false}}));
}

} // namespace
