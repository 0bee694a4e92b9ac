// What the built-in instrument costs, each case against its reference in the same run: the
// memory locked at real-time priority against the memory resident at normal priority, the
// time from start to a quit (F9 y) with the default SoundFont against a run with no
// instrument, and the peak memory of rendering the demonstration song against FluidSynth's
// own renderer (which loads the SoundFont whole) and a render with no instrument (a capture).
#include "bench_util.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using namespace bench;

env_list live_run(const std::string& priority, const std::string& com1, const std::string& keys) {
    return env_list{{"VARNOLO_CLOCK", "real"},      {"VARNOLO_VIDEO", "none"},
                    {"VARNOLO_COM1", com1},         {"VARNOLO_COM2", "null"},
                    {"VARNOLO_PRIORITY", priority}, {"VARNOLO_SOUNDFONT", soundfont},
                    {"VARNOLO_KEYS", keys}} +
           silent_audio();
}

struct memory_figures {
    long locked_vm_kb = 0;       // VmLck: the address space locked
    long locked_resident_kb = 0; // of it, what is resident
    long resident_kb = 0;        // VmRSS
    bool real_time = false;      // the machine's thread got SCHED_FIFO
};

// The demonstration song playing on the built-in instrument, looked at a few seconds in.
memory_figures playing_memory(const std::string& priority) {
    const double play = seconds(6, 3);
    const pid_t pid =
        spawn({current_player(), demo_song().string()},
              live_run(priority, "synth", "F10 +" + std::to_string(int(play) + 2) + "s F9 y"));
    usleep(static_cast<useconds_t>(play * 1e6));
    memory_figures m;
    m.locked_vm_kb = status_kb(pid, "VmLck");
    m.locked_resident_kb = locked_resident_kb(pid);
    m.resident_kb = status_kb(pid, "VmRSS");
    m.real_time = (sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
    int status = 0;
    waitpid(pid, &status, 0);
    return m;
}

// The goal: what is locked at real-time priority within the resident memory at normal priority
// and 16 MB. Without the right to real-time priority (RLIMIT_RTPRIO, CAP_SYS_NICE) and to lock
// memory, real_time is 0 and nothing is locked.
void LockedMemoryAgainstNormalPriority(benchmark::State& state) {
    if (!have_demo_and_soundfont(state)) return;
    memory_figures rt, normal;
    for (auto _ : state) {
        rt = playing_memory("realtime");
        normal = playing_memory("normal");
    }
    state.counters["rt_locked_vm_kB"] = double(rt.locked_vm_kb);
    state.counters["rt_locked_resident_kB"] = double(rt.locked_resident_kb);
    state.counters["rt_resident_kB"] = double(rt.resident_kb);
    state.counters["real_time"] = rt.real_time ? 1 : 0;
    state.counters["normal_resident_kB"] = double(normal.resident_kb);
    state.counters["normal_locked_vm_kB"] = double(normal.locked_vm_kb);
    state.counters["margin_kB"] = double(rt.locked_vm_kb - normal.resident_kb);
}
BENCHMARK(LockedMemoryAgainstNormalPriority)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Start to quit with the SoundFont still loading: F9 and y at once, at either priority, and
// the same run with nothing behind the port.
void StartToQuitAgainstNoInstrument(benchmark::State& state) {
    if (!have_demo_and_soundfont(state)) return;
    const std::vector<std::pair<std::string, env_list>> cases = {
        {"synth_rt_ms", live_run("realtime", "synth", "F9 y")},
        {"synth_normal_ms", live_run("normal", "synth", "F9 y")},
        {"null_ms", live_run("normal", "null", "F9 y")}};
    std::vector<std::vector<double>> times(cases.size());
    int round = 0;
    for (auto _ : state) {
        double mine = 0;
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t i = (k + size_t(round)) % cases.size();
            const run_result r =
                timed_run({current_player(), demo_song().string()}, cases[i].second);
            if (r.status != 0) {
                state.SkipWithError(("the run " + cases[i].first + " failed").c_str());
                return;
            }
            times[i].push_back(r.wall_s * 1e3);
            if (i == 0) mine = r.wall_s;
        }
        ++round;
        state.SetIterationTime(mine);
    }
    for (size_t i = 0; i < cases.size(); ++i) state.counters[cases[i].first] = median(times[i]);
}
BENCHMARK(StartToQuitAgainstNoInstrument)
    ->Iterations(iterations(15))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident memory of a render of the demonstration song (-o FILE.wav), of FluidSynth's
// renderer playing the same song, and of a render into a capture.
void RenderPeakMemory(benchmark::State& state) {
    if (!have_demo_and_soundfont(state)) return;
    const std::string song = demo_song().string();
    const std::string wav = (scratch() / "peak.wav").string();
    const std::string capture = (scratch() / "peak.txt").string();
    const env_list sf = {{"VARNOLO_SOUNDFONT", soundfont}};
    run_result player, fluidsynth, no_instrument;
    for (auto _ : state) {
        player = timed_run({current_player(), "-o", wav, song}, sf);
        fluidsynth = timed_run({"fluidsynth", "-F", (scratch() / "fs.wav").string(), "-r", "44100",
                                "-q", soundfont, song},
                               {});
        no_instrument = timed_run({current_player(), "-o", capture, song}, sf);
        if (player.status != 0 || no_instrument.status != 0) {
            state.SkipWithError("a render failed");
            return;
        }
    }
    state.counters["player_peak_kB"] = double(player.peak_resident_kb);
    state.counters["fluidsynth_peak_kB"] = double(fluidsynth.peak_resident_kb);
    state.counters["capture_peak_kB"] = double(no_instrument.peak_resident_kb);
}
BENCHMARK(RenderPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
