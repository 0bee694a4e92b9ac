// The synth backend through its serial_backend records, playing in real time to SDL's disk
// audio driver (a file stands in for the sound card; the drivers tried before it are made
// unusable): both ports play one instrument, a port first used waits for the SoundFont, what
// leaves the ports without sound is said once naming the port and its setting, and ports that
// were never used close without a word.
#include "host/line/default_soundfont.h"
#include "host/line/instrument_module.h"
#include "host/line/null_backend.h"
#include "host/line/port_label.h"
#include "scratch_dir.h"
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const port_label com1{"COM1", "VARNOLO_COM1"};
const port_label com2{"COM2", "--com2"};

constexpr serial_line bios_line{2400, 8, 'N', 1, false, false};
constexpr serial_line player_line{38400, 8, 'N', 1, true, true};

class SynthBackend : public testing::Test {
  protected:
    void SetUp() override {
        soundfont = default_soundfont();
        ASSERT_FALSE(soundfont.empty()) << "no General MIDI SoundFont (scripts/setup installs one)";
        dir = scratch_dir();
        std::ofstream(dir + "/empty.conf").close();
        set_env("PULSE_SERVER", "unix:" + dir + "/no-such-socket");
        set_env("ALSA_CONFIG_PATH", dir + "/empty.conf");
        set_env("JACK_DEFAULT_SERVER", "varnolo-no-server-" + std::to_string(getpid()));
        set_env("SDL_AUDIODRIVER", "disk");
        set_env("SDL_DISKAUDIOFILE", audio_path());
    }
    // A test that stopped half-way still closes its ports and gives standard error back.
    void TearDown() override {
        for (serial_backend& b : ports)
            if (b.close) close(b);
        if (capturing) captured_stderr();
        for (auto& [name, value] : saved_env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Sets a variable for this test; the old value comes back after it.
    void set_env(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_env.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    // A synth port, closed at the end of the test if the test does not close it; a port that
    // does not open is a failure, and the null backend stands in for it.
    serial_backend& open(const port_label& label) {
        serial_backend& b = ports.emplace_back();
        std::string error;
        if (!open_synth_backend(soundfont, label, b, error)) {
            ADD_FAILURE() << error;
            open_null_backend(b);
        }
        return b;
    }
    static void close(serial_backend& b) {
        b.close(b.self, 0);
        b = serial_backend{};
    }
    void capture_stderr() {
        testing::internal::CaptureStderr();
        capturing = true;
    }
    std::string captured_stderr() {
        capturing = false;
        return testing::internal::GetCapturedStderr();
    }
    // The BIOS's settings at power-on, which do not open the port.
    static void power_on(serial_backend& b) { b.settings(b.self, bios_line, 0); }
    // The program opens the port: its settings change from the power-on ones.
    static void open_port(serial_backend& b) { b.settings(b.self, player_line, 0); }
    static void send(serial_backend& b, const std::vector<uint8_t>& bytes) {
        for (uint8_t value : bytes) b.byte(b.self, value, 0);
    }

    std::string audio_path() const { return dir + "/audio.raw"; }

    // Root mean square, in 16-bit units, of the last tenth of a second the audio output has
    // played into the file (16-bit stereo at 44.1 kHz); -1 before there is that much.
    double recent_rms() const {
        constexpr std::streamoff frames = 4410, bytes = 4 * frames;
        std::ifstream in(audio_path(), std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
        if (size < bytes) return -1;
        in.seekg(size / 4 * 4 - bytes);
        std::vector<int16_t> s(2 * frames);
        in.read(reinterpret_cast<char*>(s.data()), bytes);
        double sum = 0;
        for (int16_t v : s) sum += double(v) * v;
        return std::sqrt(sum / double(s.size()));
    }
    // Waits until the sound just played passes `wanted`, for at most twenty seconds.
    bool wait_for_sound(const std::function<bool(double)>& wanted) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const double rms = recent_rms();
            if (rms >= 0 && wanted(rms)) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static bool loud(double rms) { return rms > 300; }
    static bool silent(double rms) { return rms < 2; }

    std::string soundfont, dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
    std::deque<serial_backend> ports;
    bool capturing = false;
};

// Catches a port that does not wait for the SoundFont (the note sent at once would be lost
// while the SoundFont is still loading), ports with instruments of their own (All Sound Off
// on COM2 would not reach COM1's note, and a second audio output cannot open), and a close
// that takes the instrument from the port still open.
TEST_F(SynthBackend, BothPortsPlayOneInstrumentThatWaitsForItsSoundFont) {
    capture_stderr();
    serial_backend &first = open(com1), &second = open(com2);
    power_on(first);
    power_on(second);
    open_port(first);                            // the SoundFont is still loading
    send(first, {0xC0, 0x30, 0x90, 0x3C, 0x64}); // strings: a note held until it is cut
    ASSERT_TRUE(wait_for_sound(loud)) << "the note sent on COM1 is not heard";
    open_port(second);
    send(second, {0xB0, 0x78, 0x00}); // All Sound Off on channel 1
    ASSERT_TRUE(wait_for_sound(silent)) << "All Sound Off on COM2 did not cut COM1's note";
    close(first);
    send(second, {0x90, 0x3C, 0x64});
    ASSERT_TRUE(wait_for_sound(loud)) << "COM2 lost the instrument when COM1 closed";
    close(second);
    // SDL's disk driver says where it writes; the backend says nothing.
    const std::string err = captured_stderr();
    EXPECT_EQ(err.find("varnolo:"), std::string::npos) << err;
}

// What leaves the instrument without sound is said once, when a port is first used, naming the
// port and the setting that chose `synth` for it; the bytes of both ports then go nowhere.
// Catches a line said by each port, or at the open (before anything is played), or naming
// another port, and bytes handed to an instrument that is not there.
TEST_F(SynthBackend, WhatLeavesItWithoutSoundIsSaidOnceNamingThePortAndItsSetting) {
    const std::string not_loadable = dir + "/header-only.sf2";
    std::ofstream(not_loadable, std::ios::binary).write("RIFF\x04\0\0\0sfbk", 12);
    const struct {
        const char* name;
        const char* audio_driver;
        std::string soundfont;
        std::string reason;
    } cases[] = {
        {"no audio output", "no-such-driver", soundfont,
         "no audio output (tried pulseaudio, jack, alsa, sdl2)"},
        {"a SoundFont that cannot be loaded", "disk", not_loadable,
         "SoundFont " + not_loadable + ": cannot be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("SDL_AUDIODRIVER", c.audio_driver, 1);
        soundfont = c.soundfont;
        capture_stderr();
        serial_backend &first = open(com2), &second = open(com1);
        power_on(first);
        power_on(second);
        EXPECT_EQ(captured_stderr(), "") << "said before any use";
        capture_stderr();
        open_port(first);
        send(first, {0xC0, 0x30, 0x90, 0x3C, 0x64});
        send(second, {0x91, 0x40, 0x64}); // the other port, first used by a byte
        close(first);
        close(second);
        EXPECT_EQ(captured_stderr(),
                  "varnolo: COM2: " + c.reason +
                      "; COM2 plays to nothing (wav:FILE in --com2 renders the instrument into a "
                      "file)\n");
    }
}

// Ports never used close without loading anything into an audio output and without a word,
// and leave nothing behind: ports opened afterwards get an instrument of their own again.
// Catches a close that says the missing audio output, one that leaves the SoundFont's loader
// running (the process would end at the thread's destruction), and a shared instrument kept
// past its last port (the next open would use it after it was freed, or say nothing).
TEST_F(SynthBackend, PortsNeverUsedCloseWithoutAWordAndLeaveNothingBehind) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    capture_stderr();
    serial_backend &first = open(com1), &second = open(com2);
    power_on(first);
    power_on(second);
    close(second);
    close(first);
    EXPECT_EQ(captured_stderr(), "");

    capture_stderr();
    serial_backend& again = open(com2);
    power_on(again);
    send(again, {0x90, 0x3C, 0x64});
    close(again);
    EXPECT_EQ(captured_stderr(),
              "varnolo: COM2: no audio output (tried pulseaudio, jack, alsa, sdl2); COM2 plays to "
              "nothing (wav:FILE in --com2 renders the instrument into a file)\n");
}

} // namespace
