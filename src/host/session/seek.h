// Seeking in the song that plays. Song time is the machine time since the port opened, less
// the pauses. A seek to T runs the song's machine ahead in virtual time to T (forward: the same
// run; back: a new run of the song from its start, playing at once), every byte going into the
// ports' models of the instrument's state; then each instrument is told that state (the chase)
// and the song goes on from T, in real time again where it ran in real time, with the same
// spacing of its bytes as a run that played straight through to T.
#pragma once
#include "host/screens/now_playing.h"
#include "machine/time.h"

enum class seek_kind { to, forward, back };

// The place whose song time a seek counts in, the clock, the session's way to run the song
// again from its start (ending this run without a word), and the time every start of a song
// seeks to (0 for none).
void seek_setup(now_playing* place, bool virtual_time, void (*run_again)(),
                machine_time start_units);

// A seek asked for (a key, a script item): to `units` from the song's start, or by `units`
// forward or back. Nothing while no song plays.
void seek_ask(seek_kind kind, machine_time units);

// At every key request of the program, before the session's own work: the seek goes on, and
// ends where the song's time has reached its target. True while a seek is under way (`later`
// set); false otherwise, and once it has ended, so that the session goes on as after any key
// request (a song that ended on the way: the next one).
bool seek_key_request(bool* later);

// The session begins a run of the program: the new run of a seek back, or any other.
void seek_run_begins(bool again);

// For the exit path and a run that did not load: a seek under way is given up, and the bytes
// go through to the lines again from now, with no chase.
void seek_abandon();
