// The process's entry: reads the settings, wires and starts the machine, runs the program, and
// closes the backends on every way out (a normal end, std::exit, SIGINT or SIGTERM).
#include "host/host.h"
#include "shell/run_sequence.h"
#include <csignal>
#include <cstdlib>

static void shut_down_machine() {
    machine_shutdown();
}

// The run ends at the machine's next safe point, through std::exit, with 128 + the signal.
// A second stop signal ends the process at once. Sources opened later (the terminal) chain
// to this handler after putting back what they changed.
static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int number) {
    if (stop_requested) {
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    stop_requested = 1;
    machine_request_exit(128 + number);
}

static void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal; // no SA_RESTART: a sleep or a read ends early
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int main(int argc, char** argv) {
    catch_stop_signals();
    machine_wiring wiring;
    if (!read_settings(wiring)) return 1;
    machine_start(wiring);
    std::atexit(shut_down_machine);
    return varnolo_main(argc, argv);
}
