// The process's entry: reads the settings, wires the machine, runs the program.
#include "host/host.h"
#include "shell/run_sequence.h"
#include <cstdlib>

int main(int argc, char** argv) {
    machine_wiring wiring;
    if (!read_settings(wiring)) return 1;
    machine_start(wiring);
    std::atexit(machine_shutdown);
    return varnolo_main(argc, argv);
}
