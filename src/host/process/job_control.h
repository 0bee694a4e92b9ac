// Ctrl+Z and fg (SIGTSTP): what the process puts back before it stops and takes again when it is
// continued, and a stop that the main thread can take at a moment of its choosing.
#pragma once

// Adds an action to run before the process stops and one to run once it is continued; both
// async-signal-safe (they may run in the signal handler). Catches SIGTSTP from the first call.
void job_control_add(void (*before_stop)(), void (*after_continue)());
// While deferred, a Ctrl+Z is only asked for: the main thread takes it with job_control_stop_now
// once it has made ready (the notes of a playing song ended). A second Ctrl+Z before then stops
// the process at once, as does every Ctrl+Z while not deferred; one asked for and not taken when
// the deferral ends is taken then.
void job_control_defer(bool deferred);
bool job_control_stop_asked();
// Runs the actions, stops the process as Ctrl+Z does, and returns once it is continued.
void job_control_stop_now();
