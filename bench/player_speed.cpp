// How fast the player runs in virtual time, run as a user runs it (a child process per run):
// a capture of COM1 while a dense song plays (song seconds per wall second: the 120 KB song of
// the lateness measure, a sixteen-channel one, the demonstration song), and the wav:
// render of the demonstration song against FluidSynth's own file renderer (audio seconds per
// wall second of each, and their ratio). VARNOLO_BENCH_BASE may name another build's player;
// each iteration then runs it too, alternating which goes first, for before/after figures.
#include "bench_util.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace bench;

// Sixteen channels, each a quarter note on every beat, the channels a few ticks apart so that
// nearly every tick carries an event: 32 events a beat at 150 bpm, `seconds` long.
std::string dense_song(int seconds) {
    const fs::path path = scratch() / ("dense" + std::to_string(seconds) + ".mid");
    if (fs::exists(path)) return path.string();
    constexpr int division = 96, bpm = 150,
                  stagger_ticks = 3; // the last channel starts 45 ticks in, ends at 93
    song_builder song;
    song.division = division;
    // Byte by byte: GCC 12 at -O3 misjudges the bounds of the builder's list inserts here.
    auto event = [&](uint32_t delta, std::vector<uint8_t> bytes) {
        song_builder::put_varlen(song.track, delta);
        for (uint8_t b : bytes) song.track.push_back(b);
    };
    constexpr uint32_t us_per_quarter = 60000000 / bpm;
    event(0, {0xFF, 0x51, 0x03, uint8_t(us_per_quarter >> 16), uint8_t(us_per_quarter >> 8),
              uint8_t(us_per_quarter)});
    for (int c = 0; c < 16; ++c) event(0, {uint8_t(0xC0 | c), uint8_t(c * 8)});
    const int beats = seconds * bpm / 60;
    uint32_t now = 0;
    for (int beat = 0; beat < beats; ++beat) {
        for (int c = 0; c < 16; ++c) {
            const uint8_t key = uint8_t(48 + (beat * 7 + c * 5) % 36);
            const uint32_t on = uint32_t(beat * division + c * stagger_ticks);
            event(on - now, {uint8_t(0x90 | c), key, uint8_t(64 + c * 3)});
            now = on;
        }
        for (int c = 0; c < 16; ++c) {
            const uint8_t key = uint8_t(48 + (beat * 7 + c * 5) % 36);
            const uint32_t off = uint32_t(beat * division + 48 + c * stagger_ticks);
            event(off - now, {uint8_t(0x90 | c), key, 0});
            now = off;
        }
    }
    event(division, {0xFF, 0x2F, 0x00});
    song.write(path.string());
    return path.string();
}

env_list player_env(const std::string& com1, const std::string& keys) {
    return {{"VARNOLO_CLOCK", "virtual"}, {"VARNOLO_VIDEO", "none"},        {"VARNOLO_COM1", com1},
            {"VARNOLO_COM2", "null"},     {"VARNOLO_SOUNDFONT", soundfont}, {"VARNOLO_KEYS", keys}};
}

env_list player_env(const std::string& com1, int play_seconds) {
    return player_env(com1, "F10 +" + std::to_string(play_seconds) + "s F9 y");
}

// The time of the last byte of a capture, in seconds from the machine's start.
double last_byte_seconds(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    double last = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') last = std::atof(line.c_str()) / 1e6;
    return last;
}

// Seconds of audio in a WAV file: the size of its data chunk at 44.1 kHz, 16-bit stereo.
double wav_seconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, sizeof riff)) return 0;
    char chunk[8];
    while (in.read(chunk, sizeof chunk)) {
        const uint32_t size = uint8_t(chunk[4]) | uint8_t(chunk[5]) << 8 | uint8_t(chunk[6]) << 16 |
                              uint32_t(uint8_t(chunk[7])) << 24;
        if (std::string(chunk, 4) == "data") return double(size) / (44100.0 * 4);
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return 0;
}

// Each player plays the song with COM1 captured (into a new file each time: a file written over
// would be flushed at its close), and starts and quits at once. speed_x is seconds of song per
// wall second of the whole run; play_speed_x leaves out the start and the end (the run that
// plays nothing), from the medians of both. The reported time is this build's whole run.
void measure_capture(benchmark::State& state, const std::string& song, const std::string& keys) {
    const std::string path = (scratch() / "capture.txt").string();
    const std::vector<std::string> list = players();
    std::vector<std::vector<double>> wall(list.size()), idle(list.size());
    double played = 0;
    int round = 0;
    for (auto _ : state) {
        double mine = 0;
        for (size_t k = 0; k < list.size(); ++k) {
            const size_t i = (k + round) % list.size();
            fs::remove(path);
            const run_result r = timed_run({list[i], song}, player_env("capture:" + path, keys));
            if (i == 0) played = last_byte_seconds(path);
            fs::remove(path);
            const run_result r0 = timed_run({list[i], song}, player_env("capture:" + path, "F9 y"));
            if (r.status != 0 || r0.status != 0) {
                state.SkipWithError(("the run of " + list[i] + " failed").c_str());
                return;
            }
            wall[i].push_back(r.wall_s);
            idle[i].push_back(r0.wall_s);
            if (i == 0) mine = r.wall_s;
        }
        ++round;
        state.SetIterationTime(mine);
    }
    state.counters["song_s"] = played;
    state.counters["speed_x"] = played / median(wall[0]);
    state.counters["play_speed_x"] = played / (median(wall[0]) - median(idle[0]));
    if (list.size() > 1) {
        state.counters["base_speed_x"] = played / median(wall[1]);
        state.counters["base_play_speed_x"] = played / (median(wall[1]) - median(idle[1]));
        state.counters["gain"] = median(wall[1]) / median(wall[0]);
    }
}

// The dense song of 120 KB the lateness measure plays (a minute), played to its end.
void CaptureSpeedDense120KSong(benchmark::State& state) {
    const std::string song = (scratch() / "dense120k.mid").string();
    write_line_dense_song(song, 60);
    measure_capture(state, song, "F10 end F9 y");
}
BENCHMARK(CaptureSpeedDense120KSong)
    ->Iterations(iterations(30))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arg: seconds of the sixteen-channel dense song played.
void CaptureSpeedDenseSong(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    measure_capture(state, dense_song(seconds + 2), "F10 +" + std::to_string(seconds) + "s F9 y");
}
BENCHMARK(CaptureSpeedDenseSong)
    ->Arg(50)
    ->Arg(240)
    ->Iterations(iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demonstration song (about 45 seconds), to its end.
void CaptureSpeedDemoSong(benchmark::State& state) {
    if (!have_demo(state)) return;
    measure_capture(state, demo_song().string(), "F10 end F9 y");
}
BENCHMARK(CaptureSpeedDemoSong)
    ->Iterations(iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demonstration song rendered by the player's wav: backend and by `fluidsynth -F`, in
// turns. Speeds are audio seconds written per wall second (the player writes 50 seconds and
// a second of release, FluidSynth the song to its end); ratio is the player's over FluidSynth's.
void RenderAgainstFluidsynth(benchmark::State& state) {
    if (!have_demo_and_soundfont(state)) return;
    const std::string song = demo_song().string();
    std::vector<std::string> list = players();
    std::vector<std::vector<std::string>> commands;
    std::vector<env_list> envs;
    std::vector<std::string> outputs;
    for (size_t i = 0; i < list.size(); ++i) {
        outputs.push_back((scratch() / ("player" + std::to_string(i) + ".wav")).string());
        commands.push_back({list[i], song});
        envs.push_back(player_env("wav:" + outputs.back(), 50));
    }
    outputs.push_back((scratch() / "fluidsynth.wav").string());
    commands.push_back({"fluidsynth", "-F", outputs.back(), "-r", "44100", "-q", soundfont, song});
    envs.push_back({});
    std::vector<double> wall(commands.size(), 0.0);
    int round = 0;
    for (auto _ : state) {
        double mine = 0;
        for (size_t k = 0; k < commands.size(); ++k) {
            const size_t i = (k + round) % commands.size();
            const run_result r = timed_run(commands[i], envs[i]);
            const double t = r.wall_s;
            if (r.status != 0) {
                state.SkipWithError(("the run of " + commands[i][0] + " failed").c_str());
                return;
            }
            wall[i] += t;
            if (i == 0) mine = t;
        }
        ++round;
        state.SetIterationTime(mine);
    }
    const double n = double(state.iterations());
    auto speed = [&](size_t i) { return wav_seconds(outputs[i]) * n / wall[i]; };
    const size_t synth = commands.size() - 1;
    state.counters["player_x"] = speed(0);
    state.counters["fluidsynth_x"] = speed(synth);
    state.counters["ratio"] = speed(0) / speed(synth);
    state.counters["wall_ratio"] = wall[synth] / wall[0]; // whole runs, whatever their lengths
    if (list.size() > 1) {
        state.counters["base_player_x"] = speed(1);
        state.counters["base_ratio"] = speed(1) / speed(synth);
    }
}
BENCHMARK(RenderAgainstFluidsynth)
    ->Iterations(iterations(6))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
