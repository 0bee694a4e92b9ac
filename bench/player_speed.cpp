// How fast the player runs in virtual time, run as a user runs it (a child process per run):
// a capture of COM1 while a dense song plays (song seconds per wall second), and the wav:
// render of the demonstration song against FluidSynth's own file renderer (audio seconds per
// wall second of each, and their ratio). VARNOLO_BENCH_BASE may name another build's player;
// each iteration then runs it too, alternating which goes first, for before/after figures.
#include "../tests/song_builder.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using env_list = std::vector<std::pair<std::string, std::string>>;

fs::path bench_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string current_player() {
    return (bench_dir() / "varnolo").string();
}

std::string base_player() {
    const char* base = std::getenv("VARNOLO_BENCH_BASE");
    return base ? base : "";
}

const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A scratch folder for the run, removed with the songs and outputs when the bench ends.
const fs::path& scratch() {
    struct folder {
        fs::path path;
        folder() {
            std::string pattern = (fs::temp_directory_path() / "varnolo-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            path = pattern;
        }
        ~folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static folder made;
    return made.path;
}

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

// Runs a program with these arguments and environment additions, output discarded; the wall
// time in seconds, or a negative value when it does not exit with status 0.
double timed_run(const std::vector<std::string>& args, const env_list& env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        std::vector<std::string> copies(args);
        std::vector<char*> argv;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall.count() : -1.0;
}

env_list player_env(const std::string& com1, int play_seconds) {
    return {{"VARNOLO_CLOCK", "virtual"},
            {"VARNOLO_VIDEO", "none"},
            {"VARNOLO_COM1", com1},
            {"VARNOLO_COM2", "null"},
            {"VARNOLO_SOUNDFONT", soundfont},
            {"VARNOLO_KEYS", "F10 +" + std::to_string(play_seconds) + "s F9 y"}};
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

// The players to measure: this build's, and the base build's when one is named.
std::vector<std::string> players() {
    std::vector<std::string> list = {current_player()};
    if (!base_player().empty()) list.push_back(base_player());
    return list;
}

// Each player plays `seconds` of the song with COM1 captured, and starts and quits at once.
// speed_x is song seconds per wall second of the whole run; play_speed_x leaves out the start
// and the end (the run that plays nothing). The reported time is this build's whole run.
void measure_capture(benchmark::State& state, const std::string& song, int seconds) {
    const std::string capture = "capture:" + (scratch() / "capture.txt").string();
    const std::vector<std::string> list = players();
    std::vector<double> wall(list.size(), 0.0), idle(list.size(), 0.0);
    int round = 0;
    for (auto _ : state) {
        double mine = 0;
        for (size_t k = 0; k < list.size(); ++k) {
            const size_t i = (k + round) % list.size();
            const double t = timed_run({list[i], song}, player_env(capture, seconds));
            env_list quit_at_once = player_env(capture, seconds);
            quit_at_once.back().second = "F9 y";
            const double t0 = timed_run({list[i], song}, quit_at_once);
            if (t < 0 || t0 < 0) {
                state.SkipWithError(("the run of " + list[i] + " failed").c_str());
                return;
            }
            wall[i] += t;
            idle[i] += t0;
            if (i == 0) mine = t;
        }
        ++round;
        state.SetIterationTime(mine);
    }
    const double played = seconds * double(state.iterations());
    state.counters["speed_x"] = played / wall[0];
    state.counters["play_speed_x"] = played / (wall[0] - idle[0]);
    if (list.size() > 1) {
        state.counters["base_speed_x"] = played / wall[1];
        state.counters["base_play_speed_x"] = played / (wall[1] - idle[1]);
        state.counters["gain"] = wall[1] / wall[0];
    }
}

// Arg: seconds of the dense song played.
void CaptureSpeedDenseSong(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    measure_capture(state, dense_song(seconds + 2), seconds);
}
BENCHMARK(CaptureSpeedDenseSong)
    ->Arg(50)
    ->Arg(240)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demonstration song (about 45 seconds), 50 seconds of play.
void CaptureSpeedDemoSong(benchmark::State& state) {
    const std::string song = (bench_dir() / "songs" / "demo.mid").string();
    if (!fs::exists(song)) {
        state.SkipWithError("needs the demonstration song");
        return;
    }
    measure_capture(state, song, 50);
}
BENCHMARK(CaptureSpeedDemoSong)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The demonstration song rendered by the player's wav: backend and by `fluidsynth -F`, in
// turns. Speeds are audio seconds written per wall second (the player writes 50 seconds and
// a second of release, FluidSynth the song to its end); ratio is the player's over FluidSynth's.
void RenderAgainstFluidsynth(benchmark::State& state) {
    const std::string song = (bench_dir() / "songs" / "demo.mid").string();
    if (!fs::exists(song) || !fs::exists(soundfont)) {
        state.SkipWithError("needs the demonstration song and FluidR3_GM.sf2");
        return;
    }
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
            const double t = timed_run(commands[i], envs[i]);
            if (t < 0) {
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
BENCHMARK(RenderAgainstFluidsynth)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
