// The synth backend through the player in real time: the song heard through the host's audio
// output (SDL's file-writing audio driver stands in for a sound card, with the drivers tried
// before it made unusable), a JACK server as the only output, the one line said when there is
// no audio output at all, and a SoundFont that is missing.
#include "jack_server.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

class SynthRun : public testing::Test {
  protected:
    void SetUp() override {
        dir = scratch_dir();
        song_builder song; // a one-second note at 60 beats per minute
        song.division = 96;
        song.event(0, {0xC0, 0x00}).event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x40});
        song.end(0);
        song.write(dir + "/song.mid");
        std::ofstream(dir + "/empty.conf").close();
    }
    // The environment of a run on COM1 with pulseaudio, JACK and ALSA unusable and SDL's audio
    // driver `sdl_driver`, and `more`.
    std::vector<std::pair<std::string, std::string>>
    environment(const std::string& sdl_driver,
                const std::vector<std::pair<std::string, std::string>>& more = {}) {
        std::vector<std::pair<std::string, std::string>> env = {
            {"VARNOLO_CLOCK", "real"},
            {"VARNOLO_COM1", "synth"},
            {"VARNOLO_KEYS", "F10 +3s F9 y"},
            {"PULSE_SERVER", "unix:" + dir + "/no-such-socket"},
            {"JACK_DEFAULT_SERVER", "varnolo-no-server-" + std::to_string(getpid())},
            {"ALSA_CONFIG_PATH", dir + "/empty.conf"},
            {"SDL_AUDIODRIVER", sdl_driver},
            {"SDL_DISKAUDIOFILE", dir + "/audio.raw"}};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    player_result play(const std::string& sdl_driver,
                       const std::vector<std::pair<std::string, std::string>>& more = {}) {
        return run_player(dir, {"song"}, environment(sdl_driver, more));
    }
    std::string dir;
};

constexpr const char* report = "Now Loading...\n"
                               "Total Step  96 \n"
                               "Time base   96  \n"
                               "Tempo       60  \n"
                               "Calc. Time     1.0 \n"
                               "Play  Time     ";

TEST_F(SynthRun, TheSongIsHeardThroughTheAudioOutput) {
    const auto result = play("disk");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind(report, 0), 0u) << result.out;
    EXPECT_EQ(result.err.find("varnolo:"), std::string::npos) << result.err;
    // 16-bit stereo at 44.1 kHz: loud during the note, quiet once the stop has cut it. The
    // audio starts once the SoundFont has loaded (the port waits for it), which a loaded machine
    // makes late: the three seconds of the run hold the one-second note and a tail whatever the
    // delay.
    const std::string audio = read_text(dir + "/audio.raw");
    ASSERT_GT(audio.size(), 4u * 44100 * 6 / 5);
    std::vector<int16_t> s(audio.size() / 2);
    std::memcpy(s.data(), audio.data(), s.size() * 2);
    auto rms = [&](size_t from_frame, size_t to_frame) {
        double sum = 0;
        for (size_t i = 2 * from_frame; i < 2 * to_frame; ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(2 * (to_frame - from_frame)));
    };
    double loudest = 0;
    for (size_t f = 0; f + 4410 <= s.size() / 2; f += 4410)
        loudest = std::max(loudest, rms(f, f + 4410));
    EXPECT_GT(loudest, 300);
    EXPECT_LT(rms(s.size() / 2 - 4410, s.size() / 2), 2);
}

TEST_F(SynthRun, WithoutAudioOutputItSaysSoOnceAndTheSongStillPlays) {
    // Both ports lead to the instrument: one line all the same.
    const auto result = play("no-such-driver", {{"VARNOLO_COM2", "synth"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind(report, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "varnolo: COM1: no audio output (tried pulseaudio, jack, alsa, sdl2); "
                          "COM1 plays to nothing (wav:FILE in VARNOLO_COM1 renders the instrument "
                          "into a file)\n");
}

// With a JACK server the only audio output, the instrument plays into it: a client of its own,
// its two outputs connected to the server's playback ports, and nothing said.
TEST_F(SynthRun, WithOnlyAJackServerTheSongPlaysIntoIt) {
    jack_test_server server(true);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    jack_client_t* look = open_test_client(server.name(), "look-" + std::to_string(getpid()));
    ASSERT_NE(look, nullptr);
    auto env = environment("no-such-driver",
                           {{"JACK_DEFAULT_SERVER", server.name()}, {"VARNOLO_KEYS", "F10 +60s"}});
    const pid_t pid = start_player(dir, {"song"}, env);
    // The outputs and what each leads to, once the instrument has connected them.
    const auto playback = [&] {
        std::vector<std::string> names;
        for (const std::string& name : jack_port_names(look, "^varnolo-synth:", JackPortIsOutput)) {
            names.push_back(name);
            const char** to =
                jack_port_get_all_connections(look, jack_port_by_name(look, name.c_str()));
            for (size_t i = 0; to && to[i]; ++i) names.push_back(to[i]);
            jack_free(to);
        }
        return names;
    };
    const std::vector<std::string> wanted = {"varnolo-synth:left", "system:playback_1",
                                             "varnolo-synth:right", "system:playback_2"};
    std::vector<std::string> seen;
    EXPECT_TRUE(wait_until([&] { return (seen = playback()) == wanted; }, std::chrono::seconds(20)))
        << testing::PrintToString(seen) << read_text(dir + "/stderr.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 143);
    EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
    jack_client_close(look);
}

TEST_F(SynthRun, AMissingSoundFontStopsTheStart) {
    const auto result = play("no-such-driver", {{"VARNOLO_SOUNDFONT", dir + "/none.sf2"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("varnolo: VARNOLO_SOUNDFONT: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(dir + "/none.sf2"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

} // namespace
