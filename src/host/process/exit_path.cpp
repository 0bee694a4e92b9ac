// The one way out of a run: a small registry of shutdown steps run in a fixed order, the stop
// signals, and the exit status.
#include "host/process/exit_path.h"
#include "machine/machine.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

std::vector<void (*)()> steps[exit_step_count];
constexpr int emergency_limit = 8;
void (*emergency[emergency_limit])() = {};
volatile sig_atomic_t emergency_count = 0;

bool running = false;
int first_status = 0;
bool write_failed = false;
volatile sig_atomic_t signal_status = 0; // 128 + the first stop signal's number, once it came

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void on_stop_signal(int number, siginfo_t* info, void*) {
    // A SIGPIPE that our own write raised: that write sees EPIPE and deals with it.
    if (number == SIGPIPE && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    if (signal_status != 0) {
        // Asked twice: put the terminal back and die of the signal at once.
        for (int i = 0; i < emergency_count; ++i) emergency[i]();
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    signal_status = 128 + number;
    machine_request_stop(128 + number);
}

} // namespace

void exit_path_add(exit_step step, void (*action)()) {
    if (action) steps[static_cast<int>(step)].push_back(action);
}

void exit_path_add_emergency(void (*action)()) {
    if (!action || emergency_count >= emergency_limit) return;
    emergency[emergency_count] = action;
    emergency_count = emergency_count + 1;
}

bool exit_path_running() {
    return running;
}

int exit_path_status() {
    return running ? first_status : 0;
}

bool exit_path_ignores(machine_event event) {
    return running &&
           (event == machine_event::time_limit || event == machine_event::stop_requested);
}

void exit_path_run_steps() {
    struct running_while_here {
        running_while_here() { running = true; }
        ~running_while_here() { running = false; }
    } here;
    for (auto& step : steps)
        for (void (*action)() : step) action();
}

void exit_path_run(int status) {
    if (running) {
        // An action ended the run again: the steps are already under way.
        std::fflush(nullptr);
        _exit(first_status);
    }
    first_status = status;
    exit_path_run_steps();
    running = true; // a call from an exit handler ends the process at once
    std::fflush(nullptr);
    if (status == 0 && write_failed) status = exit_status_write_error;
    std::exit(status);
}

void exit_path_note_write_error() {
    write_failed = true;
}

void exit_path_catch_signals() {
    struct sigaction action {};
    action.sa_sigaction = on_stop_signal; // no SA_RESTART: a sleep or a read ends early
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int number : stop_signals) sigaction(number, &action, nullptr);
}

bool exit_path_stop_signalled() {
    return signal_status != 0;
}

int exit_path_signal_status() {
    return signal_status;
}
