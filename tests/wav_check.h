// For the wav: backend's tests: a line rendered through the backend at times the test chooses,
// the rendered file read back as samples, and a short song of two notes for the player to render.
#pragma once
#include "host/line/default_soundfont.h"
#include "host/line/instrument_module.h"
#include "host/line/port_label.h"
#include "scratch_dir.h"
#include "song_builder.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// At 60 beats per minute and 96 ticks to the quarter, a tick is 1/96 s: channel 0 plays a note
// from 0.5 s to 1 s, channel 1 one from 2 s to 2.5 s, and the song ends at 3 s.
inline song_builder two_note_song() {
    song_builder song;
    song.division = 96;
    song.event(0, {0xC0, 0x00})
        .event(0, {0xC1, 0x00})
        .event(48, {0x90, 0x3C, 0x64})
        .event(48, {0x80, 0x3C, 0x40})
        .event(96, {0x91, 0x43, 0x64})
        .event(48, {0x81, 0x43, 0x40})
        .end(48);
    return song;
}

inline const port_label test_port{"COM1", "VARNOLO_COM1"};

constexpr int rate_hz = 44100;
constexpr machine_time ms = units_per_second / 1000;
constexpr machine_time byte_units = 10 * 3 * units_per_uart_clock; // one 8N1 byte at 38400

struct timed_bytes {
    machine_time start;
    std::vector<uint8_t> bytes; // sent one after another, a byte time apart
};

inline uint64_t frame_of(machine_time t) {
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
        EXPECT_TRUE(open_wav_backend(path, output_place::in_place, sound_file_kind::none, soundfont,
                                     test_port, b, error))
            << error;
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

inline uint32_t u32_at(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

inline uint16_t u16_at(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}
