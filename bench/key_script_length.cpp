// A key script of 100,000 items, read from a file (--keys=@FILE: no limit of the command line or
// the environment), against one of 10,000 in the same run: the time an item takes should not
// grow with the script's length.
#include "bench_util.h"
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace {

using namespace bench;

// `items` keys that move the selected strip, then F9 and y.
std::string script_file(int items) {
    const fs::path path = scratch() / ("keys" + std::to_string(items) + ".txt");
    std::ofstream out(path);
    for (int i = 0; i < items; ++i) out << (i % 2 ? "Right\n" : "Left ");
    out << "F9 y\n";
    return path.string();
}

double run_seconds(const std::string& script) {
    const run_result r =
        timed_run({current_player(), demo_song().string()}, {{"VARNOLO_CLOCK", "virtual"},
                                                             {"VARNOLO_VIDEO", "none"},
                                                             {"VARNOLO_COM1", "null"},
                                                             {"VARNOLO_KEYS", "@" + script}});
    return r.status == 0 ? r.wall_s : -1;
}

void KeyScriptFromAFile(benchmark::State& state) {
    if (!have_demo(state)) return;
    const int shorter = smoke() ? 1000 : 10000, longer = 10 * shorter;
    const std::string short_script = script_file(shorter), long_script = script_file(longer);
    const double start = run_seconds(script_file(0)); // the start and the quit alone
    double short_s = 0, long_s = 0;
    for (auto _ : state) {
        short_s = run_seconds(short_script);
        long_s = run_seconds(long_script);
        if (short_s < 0 || long_s < 0 || start < 0) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    const double short_per_item = (short_s - start) / shorter,
                 long_per_item = (long_s - start) / longer;
    state.counters["items"] = longer;
    state.counters["us_per_item"] = long_per_item * 1e6;
    state.counters["reference_us_per_item"] = short_per_item * 1e6; // a tenth as many
    state.counters["growth"] = long_per_item / short_per_item;      // 1: linear
}
BENCHMARK(KeyScriptFromAFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
