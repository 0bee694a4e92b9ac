// The wav: backend through the serial_backend record, with line times chosen by the test: the
// file's header and length, where sound is, what the stop sequence and the resets do, and that
// the same line renders to the same bytes.
#include "host/line/instrument_module.h"
#include "wav_check.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

const std::vector<uint8_t> stop_sequence_of_channel_0 = {0xB0, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00};
const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                       0x00, 0x7F, 0x00, 0x41, 0xF7};

TEST_F(WavBackend, HeaderDescribes44kStereo16BitAndTheRenderedLength) {
    const machine_time end = 2 * units_per_second + 123 * ms;
    const std::string wav = render("a.wav", {{100 * ms, {0x90, 0x3C, 0x64}}}, end);
    const uint64_t frames = frame_of(end) + rate_hz; // up to the close, then a second of release
    ASSERT_EQ(wav.size(), 44 + 4 * frames);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1);          // PCM
    EXPECT_EQ(u16_at(wav, 22), 2);          // stereo
    EXPECT_EQ(u32_at(wav, 24), 44100u);     // frames per second
    EXPECT_EQ(u32_at(wav, 28), 44100u * 4); // bytes per second
    EXPECT_EQ(u16_at(wav, 32), 4);          // bytes per frame
    EXPECT_EQ(u16_at(wav, 34), 16);         // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), 4 * frames);
}

// The first machine time that falls on frame `f`.
machine_time time_of_frame(uint64_t f) {
    return static_cast<machine_time>(
        (static_cast<unsigned __int128>(f) * units_per_second + rate_hz - 1) / rate_hz);
}

TEST_F(WavBackend, ANoteSoundsFromTheSampleOfItsLastByte) {
    const machine_time on = 500 * ms;
    const auto s =
        samples_of(render("note.wav", {{on, {0xC0, 0x30, 0x90, 0x3C, 0x64}}}, units_per_second));
    // Nothing before the note; its first sound comes within one synthesis block (64 frames)
    // and the first moments of the attack after the sample of its last byte.
    const uint64_t note_frame = frame_of(on + 4 * byte_units);
    size_t first = 0;
    while (first < s.size() && s[first] == 0) ++first;
    EXPECT_GE(first / 2, note_frame);
    EXPECT_LT(first / 2, note_frame + 96);
    EXPECT_GT(rms(s, on + 10 * ms, units_per_second), 300);
}

// The stop sequence of one channel cuts a held string note at once, wherever its bytes fall in
// the instrument's 64-frame synthesis blocks (All Notes Off 46 frames after All Sound Off in
// the same block must not turn the cut into a release).
class WavStop : public WavBackend, public testing::WithParamInterface<int> {};

TEST_P(WavStop, CutsTheNoteAtOnceAndLeavesSilence) {
    const machine_time on = 200 * ms;
    // All Sound Off takes effect with its third byte; place that byte at the case's offset.
    const uint64_t cut_frame = 64 * 1000 + GetParam();
    const machine_time stop = time_of_frame(cut_frame) - 2 * byte_units;
    const machine_time end = stop + 1500 * ms;
    const auto s = samples_of(
        render("stop.wav",
               {{on, {0xC0, 0x30, 0x90, 0x3C, 0x64}}, {stop, stop_sequence_of_channel_0}}, end));
    EXPECT_GT(rms(s, on + 10 * ms, stop), 300);
    // Only the reverb's short tail follows, far below the string's release.
    EXPECT_LT(rms(s, stop + 20 * ms, stop + 120 * ms), 100);
    EXPECT_LT(rms(s, stop + 500 * ms, end), 2);
}

INSTANTIATE_TEST_SUITE_P(BlockOffsets, WavStop, testing::Values(0, 1, 9, 17, 30, 40, 63));

TEST_F(WavBackend, TheSameLineRendersToTheSameBytes) {
    const std::vector<timed_bytes> line = {
        {0, gs_reset},
        {50 * ms, {0xC1, 0x30, 0x91, 0x40, 0x70, 0x99, 0x24, 0x7F, 0x2A, 0x60}},
        {800 * ms, {0xE1, 0x00, 0x50, 0xB1, 0x5B, 0x7F, 0x5D, 0x7F}},
        {1400 * ms, {0x81, 0x40, 0x00, 0x89, 0x24, 0x00}},
    };
    const std::string first = render("1.wav", line, 2 * units_per_second);
    const std::string second = render("2.wav", line, 2 * units_per_second);
    ASSERT_GT(first.size(), 44u);
    EXPECT_TRUE(first == second) << "two renders of one line differ";
    EXPECT_GT(rms(samples_of(first), 100 * ms, 1400 * ms), 300);
}

// What a module does with controllers and resets: a channel turned down to near silence and
// bent, then each case's message, then a note.
struct reset_case {
    const char* name;
    std::vector<uint8_t> message;
    bool restores_volume;
};
// A case prints as its name in the test log.
void PrintTo(const reset_case& c, std::ostream* os) {
    *os << c.name;
}

class WavReset : public WavBackend, public testing::WithParamInterface<reset_case> {};

TEST_P(WavReset, RestoresTheChannelAsAModuleWould) {
    const auto s = samples_of(render("reset.wav",
                                     {{0, {0xB0, 0x07, 0x08, 0xE0, 0x00, 0x7F}},
                                      {100 * ms, GetParam().message},
                                      {300 * ms, {0x90, 0x3C, 0x64}}},
                                     units_per_second));
    const double loudness = rms(s, 320 * ms, 700 * ms);
    if (GetParam().restores_volume)
        EXPECT_GT(loudness, 300);
    else
        EXPECT_LT(loudness, 30);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WavReset,
    testing::Values(reset_case{"GsReset", gs_reset, true},
                    reset_case{"GmReset", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, true},
                    reset_case{"GsResetToAnotherDevice",
                               {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
                               false},
                    // Reset All Controllers leaves the volume where it was.
                    reset_case{"ResetAllControllers", {0xB0, 0x79, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavBackend, AllNotesOffReleasesHeldNotes) {
    const auto s = samples_of(
        render("off.wav", {{0, {0x90, 0x3C, 0x64, 0x40, 0x64}}, {1000 * ms, {0xB0, 0x7B, 0x00}}},
               3 * units_per_second));
    EXPECT_GT(rms(s, 100 * ms, 1000 * ms), 300);
    EXPECT_LT(rms(s, 2500 * ms, 3 * units_per_second), 2);
}

TEST_F(WavBackend, SettingsErrorsNameTheirCause) {
    serial_backend b;
    std::string error;
    EXPECT_FALSE(open_wav_backend(dir + "/a.wav", output_place::in_place, sound_file_kind::none,
                                  dir + "/missing.sf2", test_port, b, error));
    EXPECT_NE(error.find("missing.sf2"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.wav"));

    const std::string not_a_soundfont = dir + "/song.sf2";
    std::ofstream(not_a_soundfont) << "RIFF, but not a SoundFont";
    error.clear();
    EXPECT_FALSE(open_wav_backend(dir + "/a.wav", output_place::in_place, sound_file_kind::none,
                                  not_a_soundfont, test_port, b, error));
    EXPECT_NE(error.find("not a SoundFont"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(open_wav_backend(dir + "/no/such/dir/a.wav", output_place::in_place,
                                  sound_file_kind::none, soundfont, test_port, b, error));
    EXPECT_NE(error.find("no/such/dir/a.wav"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(open_synth_backend(dir + "/missing.sf2", test_port, b, error));
    EXPECT_NE(error.find("missing.sf2"), std::string::npos) << error;
}

} // namespace
