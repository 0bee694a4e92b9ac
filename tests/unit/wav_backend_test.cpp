// The wav: backend through the serial_backend record, with line times chosen by the test: the
// file's header and length, where sound is, what the stop sequence and the resets do, and that
// the same line renders to the same bytes; then songs rendered by the player, a file that cannot
// be written in full and a SoundFont cut short.
#include "host/host.h"
#include "player_run.h"
#include "song_builder.h"
#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

static const port_label test_port{"COM1", "VARNOLO_COM1"};

namespace {

constexpr int rate_hz = 44100;
constexpr machine_time ms = units_per_second / 1000;
constexpr machine_time byte_units = 10 * 3 * units_per_uart_clock; // one 8N1 byte at 38400

struct timed_bytes {
    machine_time start;
    std::vector<uint8_t> bytes; // sent one after another, a byte time apart
};

const std::vector<uint8_t> stop_sequence_of_channel_0 = {0xB0, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00};
const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                       0x00, 0x7F, 0x00, 0x41, 0xF7};

uint64_t frame_of(machine_time t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * rate_hz / units_per_second);
}

class WavBackend : public testing::Test {
  protected:
    void SetUp() override {
        soundfont = default_soundfont();
        ASSERT_FALSE(soundfont.empty()) << "no General MIDI SoundFont (scripts/setup installs one)";
        dir = scratch_dir();
    }

    // Renders the line into `name` and closes it at `end`; returns the file's bytes.
    std::string render(const std::string& name, const std::vector<timed_bytes>& line,
                       machine_time end) {
        serial_backend b;
        std::string error;
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(open_wav_backend(path, soundfont, test_port, b, error)) << error;
        if (!b.byte) return {};
        b.settings(b.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
        for (const timed_bytes& group : line)
            for (size_t i = 0; i < group.bytes.size(); ++i)
                b.byte(b.self, group.bytes[i], group.start + i * byte_units);
        b.close(b.self, end);
        return read_text(path);
    }

    // The left and right samples of a rendered file, interleaved.
    static std::vector<int16_t> samples_of(const std::string& wav) {
        std::vector<int16_t> s((wav.size() - 44) / 2);
        std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
        return s;
    }

    // Root mean square of the samples from `from` to `to`, in 16-bit units.
    static double rms(const std::vector<int16_t>& s, machine_time from, machine_time to) {
        double sum = 0;
        const size_t a = 2 * frame_of(from), z = 2 * frame_of(to);
        for (size_t i = a; i < z; ++i) sum += static_cast<double>(s[i]) * s[i];
        return std::sqrt(sum / static_cast<double>(z - a));
    }

    std::string soundfont, dir;
};

uint32_t u32_at(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

uint16_t u16_at(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}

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
    EXPECT_FALSE(open_wav_backend(dir + "/a.wav", dir + "/missing.sf2", test_port, b, error));
    EXPECT_NE(error.find("missing.sf2"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.wav"));

    const std::string not_a_soundfont = dir + "/song.sf2";
    std::ofstream(not_a_soundfont) << "RIFF, but not a SoundFont";
    error.clear();
    EXPECT_FALSE(open_wav_backend(dir + "/a.wav", not_a_soundfont, test_port, b, error));
    EXPECT_NE(error.find("not a SoundFont"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(open_wav_backend(dir + "/no/such/dir/a.wav", soundfont, test_port, b, error));
    EXPECT_NE(error.find("no/such/dir/a.wav"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(open_synth_backend(dir + "/missing.sf2", test_port, b, error));
    EXPECT_NE(error.find("missing.sf2"), std::string::npos) << error;
}

// The player renders a song: at 60 beats per minute and 96 ticks to the quarter, a tick is
// 1/96 s. Channel 0 plays a note from 0.5 s to 1 s, channel 1 one from 2 s to 2.5 s; the song
// ends at 3 s and the stop sequence follows.
class WavRun : public WavBackend {
  protected:
    void SetUp() override {
        WavBackend::SetUp();
        song_builder song;
        song.division = 96;
        song.event(0, {0xC0, 0x00})
            .event(0, {0xC1, 0x00})
            .event(48, {0x90, 0x3C, 0x64})
            .event(48, {0x80, 0x3C, 0x40})
            .event(96, {0x91, 0x43, 0x64})
            .event(48, {0x81, 0x43, 0x40})
            .end(48);
        song.write(dir + "/song.mid");
    }
    player_result play(const std::string& wav, const std::string& keys,
                       const std::string& clock = "virtual") {
        return run_player(dir, {"song"},
                          {{"VARNOLO_CLOCK", clock},
                           {"VARNOLO_COM1", "wav:" + dir + "/" + wav},
                           {"VARNOLO_KEYS", keys}});
    }
    // The file as read back, with its header checked against its length.
    std::vector<int16_t> valid_samples(const std::string& wav) {
        const std::string file = read_text(dir + "/" + wav);
        EXPECT_GE(file.size(), 44u + 4 * rate_hz); // at least the release second
        if (file.size() < 44) return {};
        EXPECT_EQ(u32_at(file, 4), file.size() - 8);
        EXPECT_EQ(u32_at(file, 40), file.size() - 44);
        return samples_of(file);
    }
};

TEST_F(WavRun, TheNotesSoundWhereTheSongPlaysThemAndNothingAfterTheStop) {
    const auto result = play("a.wav", "F10 +4s F9 y");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto s = valid_samples("a.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_LT(rms(s, 0, 490 * ms), 1);
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_LT(rms(s, 1800 * ms, 1990 * ms), 2);
    EXPECT_GT(rms(s, 2010 * ms, 2500 * ms), 300);
    EXPECT_LT(rms(s, 3500 * ms, 5 * units_per_second), 2);
}

TEST_F(WavRun, AMutedChannelAddsNoSound) {
    // Right selects strip 1, Tab mutes it.
    const auto result = play("muted.wav", "Right Tab F10 +4s F9 y");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto s = valid_samples("muted.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_LT(rms(s, 1800 * ms, 5 * units_per_second), 2);
}

TEST_F(WavRun, TwoRendersOfTheSameRunAreEqual) {
    ASSERT_EQ(play("1.wav", "F10 +4s F9 y").status, 0);
    ASSERT_EQ(play("2.wav", "F10 +4s F9 y").status, 0);
    const std::string first = read_text(dir + "/1.wav");
    EXPECT_GE(first.size(), 44u + 4 * 5 * rate_hz);
    EXPECT_TRUE(first == read_text(dir + "/2.wav")) << "two renders of one run differ";
}

TEST_F(WavRun, TheFileIsCompleteWhenTheKeyScriptRunsOut) {
    // No quit: once the song has stopped the script is used up and the player exits with 3.
    const auto result = play("stuck.wav", "F10 +4s");
    EXPECT_EQ(result.status, 3) << result.err;
    const auto s = valid_samples("stuck.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    EXPECT_GT(rms(s, 510 * ms, 1000 * ms), 300);
    EXPECT_GT(rms(s, 2010 * ms, 2500 * ms), 300);
}

TEST_F(WavRun, TheFileIsCompleteWhenTheStartFailsAfterIt) {
    const auto result = run_player(dir, {"song"},
                                   {{"VARNOLO_COM1", "wav:" + dir + "/early.wav"},
                                    {"VARNOLO_COM2", "capture:" + dir + "/no/such/line.txt"}});
    EXPECT_EQ(result.status, 1);
    const auto s = valid_samples("early.wav");
    EXPECT_LT(rms(s, 0, units_per_second), 1);
}

TEST_F(WavRun, InRealTimeTheNotesSoundWhereTheSongPlaysThem) {
    const auto result = play("real.wav", "F10 +4s F9 y", "real");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto s = valid_samples("real.wav");
    ASSERT_GE(s.size(), 2 * frame_of(5 * units_per_second));
    // The first key is typed within moments of the start.
    EXPECT_GT(rms(s, 700 * ms, 1000 * ms), 300);
    EXPECT_GT(rms(s, 2200 * ms, 2500 * ms), 300);
    EXPECT_LT(rms(s, 4000 * ms, 5 * units_per_second), 2);
}

// Where a write fails: a full device, or a file under a size limit (the child ignores SIGXFSZ,
// so the write that passes the limit fails with EFBIG). The limit falls inside a frame.
struct write_failure_case {
    const char* name;
    const char* file;  // empty: a file in the run's folder
    rlim_t size_limit; // 0: none
    const char* reason;
};
void PrintTo(const write_failure_case& c, std::ostream* os) {
    *os << c.name;
}

class WavWriteFailure : public WavRun, public testing::WithParamInterface<write_failure_case> {};

TEST_P(WavWriteFailure, IsSaidOnceEndsTheRunWithStatus4AndLeavesAValidFile) {
    const write_failure_case& c = GetParam();
    const std::string file = *c.file ? c.file : dir + "/cut.wav";
    const rlim_t limit = c.size_limit;
    const pid_t pid = start_player(
        dir, {"song"}, {{"VARNOLO_COM1", "wav:" + file}, {"VARNOLO_KEYS", "F10 +4s F9 y"}}, "",
        [limit] {
            if (!limit) return;
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN);
        });
    const auto result = wait_player(pid, dir);
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.err, "varnolo: VARNOLO_COM1: wav:" + file + ": " + c.reason + "\n");
    if (!limit) return;
    // What reached the file is whole frames, and the header says how many.
    const std::string wav = read_text(file);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_LE(wav.size(), limit);
    EXPECT_EQ((wav.size() - 44) % 4, 0u);
    EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(u32_at(wav, 40), wav.size() - 44);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavWriteFailure,
    testing::Values(write_failure_case{"FullDevice", "/dev/full", 0, "No space left on device"},
                    write_failure_case{"SizeLimit", "", 100001, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavRun, ASoundFontCutShortIsOneLineOfOurOwn) {
    // A SoundFont's head, and not the rest of it.
    const std::string cut = dir + "/cut.sf2";
    std::ofstream(cut, std::ios::binary) << read_text(soundfont).substr(0, 100000);
    const auto result = run_player(dir, {"song"},
                                   {{"VARNOLO_COM1", "wav:" + dir + "/a.wav"},
                                    {"VARNOLO_SOUNDFONT", cut},
                                    {"VARNOLO_KEYS", "F10 +1s F9 y"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varnolo: VARNOLO_COM1: SoundFont " + cut + ": cannot be loaded\n");
}

} // namespace
