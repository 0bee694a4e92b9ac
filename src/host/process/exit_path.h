// The one way out of a run. Every end (a quit, a stop signal, a used-up key script, a closed
// window, a failed start) runs the shutdown steps once, in this fixed order, then exits.
#pragma once
#include "machine/machine.h"
#include <csignal>

enum class exit_step {
    stop_song,        // a song still playing is stopped as F10 would: the reset goes out
    close_backends,   // every serial byte handed over, each backend flushed and closed
    leave_graphics,   // the last screen written to the snapshot, the display back in text
    restore_terminal, // raw mode, the alternate screen and the cursor put back
    print_report,     // the five-line report, when the run got to the panel and did not print it
};
constexpr int exit_step_count = 5;

// Adds an action to a step; the actions of one step run in the order they were added.
void exit_path_add(exit_step step, void (*action)());
// Adds an async-signal-safe action for the hard way out: the stop has been stuck for 3 s since
// the first stop signal, and the process must end at once. Each action may only write without
// blocking (the reset messages to a device, what a capture holds) and put modes back.
void exit_path_add_emergency(void (*action)());

// Runs every step once, then ends the process with `status`; a status of 0 or
// machine_stuck_status becomes exit_status_write_error when an output could not be written.
// Called again while running (from an action), it ends the process at once with the first
// status.
[[noreturn]] void exit_path_run(int status);
// Runs every step once and returns, for a process that goes on to another run (a fuzz target);
// exit_path_run runs them through this. An action may leave by an exception.
void exit_path_run_steps();
bool exit_path_running();
// The status the steps run for (before a write error turns 0 into 4); 0 when they do not run.
int exit_path_status();
// Whether the host lets a machine event pass while the steps run: they wait while they stop
// the song, and a time limit or a stop request that comes meanwhile must not cut the stop
// short. Any other ending event then is a fault.
bool exit_path_ignores(machine_event event);

// An output (capture:, wav:) could not be written. The caller has said so on standard error.
void exit_path_note_write_error();
constexpr int exit_status_write_error = 4;

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, and a SIGPIPE sent from outside, ask the machine to end
// the run with 128 + the signal number. A SIGPIPE from our own write to a device or a pipe
// is left to that write's EPIPE. A further stop signal is the same request. If the run has not
// ended 3 s after the first, the emergency actions run and the process ends with that status.
// SIGXFSZ is ignored: a write past a file size limit fails with EFBIG instead.
void exit_path_catch_signals();
// The stop signals as a set, for a thread that must leave them to the main thread.
void exit_path_stop_signal_set(sigset_t& set);
// The terminal has gone (EIO, the end of its input, a hang-up seen by poll) without a SIGHUP,
// or the window's X server has: the same request as SIGHUP.
void exit_path_hang_up();
// True once a stop signal has come (for waits outside the machine that must end promptly).
bool exit_path_stop_signalled();
// 128 + the first stop signal's number, or 0 when none has come.
int exit_path_signal_status();
