// The one way out of a run: a small registry of shutdown steps run in a fixed order, the stop
// signals, and the exit status.
#include "host/process/exit_path.h"
#include "machine/machine.h"
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
// 128 + the first stop signal's number, once it came; set once, by whichever thread takes it.
std::atomic<int> signal_status{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The stop may take this long from the first stop signal before the hard way out ends it.
constexpr unsigned stuck_seconds = 3;
// Rings the hard way out on the main thread, where the stop is stuck (other threads, the
// instrument's or JACK's, go on meanwhile); alarm(2) where no such timer could be made.
timer_t stuck_timer{};
bool stuck_timer_made = false;

// Async-signal-safe.
void arm_stuck_timer() {
    if (!stuck_timer_made) {
        alarm(stuck_seconds);
        return;
    }
    const itimerspec in{{0, 0}, {stuck_seconds, 0}};
    timer_settime(stuck_timer, 0, &in, nullptr);
}

// Stop signals that came together, before the first could be taken (a few microseconds apart,
// or while the process was stopped), are handed over in the order of their numbers, SIGHUP
// first, whatever order they were sent in. A SIGHUP that comes with another is the one that
// followed it: the hang-up of a session closed after a Ctrl+C, systemd's SIGHUP after its
// SIGTERM. So the other one is taken as the first. Called with the stop signals blocked;
// async-signal-safe.
int first_of_those_together(int number) {
    sigset_t pending;
    if (number != SIGHUP || sigpending(&pending) != 0) return number;
    for (int other : {SIGINT, SIGQUIT, SIGTERM})
        if (sigismember(&pending, other)) return other;
    return number;
}

// Async-signal-safe: the first request sets the status and asks the machine to stop; any
// later one is the same request.
void ask_to_stop(int number) {
    if (signal_status.load() != 0) return;
    const int status = 128 + first_of_those_together(number);
    int none = 0;
    if (!signal_status.compare_exchange_strong(none, status)) return;
    machine_request_stop(status);
    arm_stuck_timer();
}

void on_stop_signal(int number, siginfo_t* info, void*) {
    // A SIGPIPE that our own write raised: that write sees EPIPE and deals with it.
    if (number == SIGPIPE && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    ask_to_stop(number);
}

// The stop has been stuck since the first stop signal: the devices get the reset messages and
// the captures what they hold, the terminal is put back, and the process ends at once.
void on_stuck(int) {
    for (int i = 0; i < emergency_count; ++i) emergency[i]();
    _exit(signal_status.load());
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
    // A normal end, or one at the time limit, says the outputs were written (a render's FILE
    // replaced): not so when one failed.
    if ((status == 0 || status == machine_stuck_status) && write_failed)
        status = exit_status_write_error;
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
    for (int number : stop_signals) sigaddset(&action.sa_mask, number);
    for (int number : stop_signals) sigaction(number, &action, nullptr);
    struct sigaction stuck {};
    stuck.sa_handler = on_stuck;
    sigemptyset(&stuck.sa_mask);
    for (int number : stop_signals) sigaddset(&stuck.sa_mask, number);
    sigaction(SIGALRM, &stuck, nullptr);
    sigevent to_main{};
    to_main.sigev_notify = SIGEV_THREAD_ID;
    to_main.sigev_signo = SIGALRM;
    to_main._sigev_un._tid = gettid();
    stuck_timer_made = timer_create(CLOCK_MONOTONIC, &to_main, &stuck_timer) == 0;
    // A file size limit makes the write that passes it fail (EFBIG), which the output says and
    // the exit status counts, instead of ending the process with nothing put back.
    signal(SIGXFSZ, SIG_IGN);
}

void exit_path_stop_signal_set(sigset_t& set) {
    sigemptyset(&set);
    for (int number : stop_signals) sigaddset(&set, number);
}

void exit_path_hang_up() {
    // As the signal would ask, with the stop signals held off so that the two do not interleave.
    sigset_t held, before;
    exit_path_stop_signal_set(held);
    sigprocmask(SIG_BLOCK, &held, &before);
    ask_to_stop(SIGHUP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool exit_path_stop_signalled() {
    return signal_status.load() != 0;
}

int exit_path_signal_status() {
    return signal_status.load();
}
