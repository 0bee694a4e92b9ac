// How long a seek takes in real time, from the seek to the first byte of the chase on the line:
// a seek from the start to 10:00 of a song of ten and a half minutes, as dense as the song image
// holds (eight channels, each with a note on every beat at 150 bpm, and a controller change
// every beat), and a seek 10 s back from there, which runs the song again from its start. The line
// is a real-time capture, whose stamps are the host's clock: the gap before the chase's first byte
// is the run ahead (the song's own bytes come every few milliseconds until the seek).
#include "bench_util.h"
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace bench;

std::string ten_minute_song() {
    const fs::path path = scratch() / "seek630.mid";
    if (fs::exists(path)) return path.string();
    constexpr int division = 96, bpm = 150, channels = 8, seconds = 630;
    song_builder song;
    song.division = division;
    auto event = [&](uint32_t delta, std::vector<uint8_t> bytes) {
        song_builder::put_varlen(song.track, delta);
        for (uint8_t b : bytes) song.track.push_back(b);
    };
    constexpr uint32_t us_per_quarter = 60000000 / bpm;
    event(0, {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    event(0, {0xFF, 0x51, 0x03, uint8_t(us_per_quarter >> 16), uint8_t(us_per_quarter >> 8),
              uint8_t(us_per_quarter)});
    for (int c = 0; c < channels; ++c) event(0, {uint8_t(0xC0 | c), uint8_t(c * 8)});
    const int beats = seconds * bpm / 60;
    uint32_t now = 0;
    for (int beat = 0; beat < beats; ++beat) {
        const uint32_t at = uint32_t(beat * division);
        event(at - now, {uint8_t(0xB0 | beat % channels), 7, uint8_t(60 + beat % 60)});
        now = at;
        // Each channel's note a few ticks after the one before, and its end half a beat later.
        for (int half = 0; half < 2; ++half)
            for (int c = 0; c < channels; ++c) {
                const uint8_t key = uint8_t(48 + (beat * 7 + c * 5) % 36);
                const uint32_t t = at + uint32_t(half * 48 + c * 5);
                event(t - now, {uint8_t(0x90 | c), key, uint8_t(half ? 0 : 80)});
                now = t;
            }
    }
    event(division, {0xFF, 0x2F, 0x00});
    song.write(path.string());
    return path.string();
}

// The time from F10 to the first byte of the n-th chase (its first All Sound Off, B0 78 00
// 79 00), in seconds; -1 when there is none. Each seek comes a second after the one before,
// the first a second after F10, which was one period of the start tempo (60 bpm at a time base
// of 96: 12428 timer clocks) before the song's first byte.
double seek_to_chase(const std::string& capture, int n) {
    std::ifstream in(capture);
    std::vector<double> times;
    std::vector<int> bytes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        times.push_back(std::atof(line.c_str()) / 1e6);
        bytes.push_back(std::stoi(line.substr(line.find(' ') + 1), nullptr, 16));
    }
    if (times.empty()) return -1;
    const double f10 = times[0] - 12428 / 1193181.25;
    for (size_t i = 1; i + 4 < bytes.size(); ++i)
        if (bytes[i] == 0xB0 && bytes[i + 1] == 0x78 && bytes[i + 2] == 0 && bytes[i + 3] == 0x79 &&
            bytes[i + 4] == 0)
            if (--n == 0) return times[i] - f10;
    return -1;
}

void measure_seek(benchmark::State& state, const std::string& keys, int chase) {
    const std::string song = ten_minute_song();
    const std::string path = (scratch() / "seek.txt").string();
    std::vector<double> gaps;
    for (auto _ : state) {
        fs::remove(path);
        const run_result r =
            timed_run({current_player(), song}, {{"VARNOLO_VIDEO", "none"},
                                                 {"VARNOLO_COM1", "capture:" + path},
                                                 {"VARNOLO_COM2", "null"},
                                                 {"VARNOLO_PRIORITY", "normal"},
                                                 {"VARNOLO_KEYS", keys}});
        const double gap = seek_to_chase(path, chase) - chase;
        if (r.status != 0 || gap < 0) {
            state.SkipWithError("the run failed or sent no chase");
            return;
        }
        gaps.push_back(gap);
        state.SetIterationTime(gap);
    }
    state.counters["seek_ms"] = median(gaps) * 1000;
}

// From the start to 10:00.
void SeekTenMinutesIntoADenseSong(benchmark::State& state) {
    measure_seek(state, "F10 +1s seek:10m +200ms F9 y", 1);
}
BENCHMARK(SeekTenMinutesIntoADenseSong)
    ->Iterations(iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From 10:00 back to 9:50: the song runs again from its start.
void SeekBackTenSecondsAtTenMinutes(benchmark::State& state) {
    measure_seek(state, "F10 +1s seek:10m +1s seek:-10s +200ms F9 y", 2);
}
BENCHMARK(SeekBackTenSecondsAtTenMinutes)
    ->Iterations(iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
