// How closely interrupts fall to their deadlines in real time (lateness of each handler entry
// on the host's clock), and how fast virtual time delivers them. Run: varnolo_bench.
#include "host/line/null_backend.h"
#include "host/process/real_clock.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "pc/tempo_timer.h"
#include "sequencer/playback.h"
#include "song/song_store.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

namespace {

// The host clock, with the value machine_start took as time 0 kept.
machine_time base_units = 0;
bool take_base = false;
machine_time clock_now() {
    const machine_time now = real_clock_now();
    if (take_base) {
        base_units = now;
        take_base = false;
    }
    return now;
}

std::vector<double> lateness_us;
void measuring_handler() {
    const machine_time host = real_clock_now() - base_units;
    lateness_us.push_back(double(host - machine_now()) * 1e6 / double(units_per_second));
    outportb(0x20, 0x20);
}

void start_machine(bool virtual_time) {
    machine_wiring wiring;
    wiring.virtual_time = virtual_time;
    wiring.clock = {clock_now, real_clock_sleep_until, real_local_seconds};
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    take_base = true;
    machine_start(wiring);
}

// Arg: interrupts per second. One iteration is one second of interrupts.
void RealTimeLateness(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0));
    const auto count = static_cast<uint16_t>(1193181 / rate);
    start_machine(false);
    dos_set_vector(8, measuring_handler);
    outportb(0x43, 0x34);
    outportb(0x40, static_cast<uint8_t>(count));
    outportb(0x40, static_cast<uint8_t>(count >> 8));
    lateness_us.clear();
    const std::clock_t cpu_start = std::clock();
    for (auto _ : state) {
        const size_t target = lateness_us.size() + rate;
        while (lateness_us.size() < target) cpu_relax();
    }
    const double cpu_s = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    machine_shutdown();
    std::vector<double> sorted = lateness_us;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    state.counters["mean_late_us"] = sum / double(sorted.size());
    state.counters["p50_late_us"] = sorted[sorted.size() / 2];
    state.counters["p99_late_us"] = sorted[sorted.size() * 99 / 100];
    state.counters["max_late_us"] = sorted.back();
    state.counters["cpu_share"] = cpu_s / (double(state.iterations()));
}
BENCHMARK(RealTimeLateness)
    ->Arg(19)
    ->Arg(96)
    ->Arg(480)
    ->Arg(2000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The tempo handler in virtual time: a simulated minute at 240 bpm and time base 120.
void VirtualMinuteOfTempoInterrupts(benchmark::State& state) {
    for (auto _ : state) {
        start_machine(true);
        effective_time_base = 120;
        pending_ticks = 0;
        install_timer();
        set_tempo_timer(240);
        machine_wait_until(machine_now() + 60 * units_per_second);
        remove_timer();
        benchmark::DoNotOptimize(pending_ticks.load());
        machine_shutdown();
    }
    state.SetItemsProcessed(state.iterations() * 28809);
}
BENCHMARK(VirtualMinuteOfTempoInterrupts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
