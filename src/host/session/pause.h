// The pause of a playing song. The timer's gate goes low, so no tick reaches the song while the
// machine's clock goes on; once the bytes already written have left each line, the notes
// sounding there are ended (All Notes Off on each channel that had a note on); on resume the
// gate goes high again and the song goes on from the same point. Each port goes through a
// wrapper of its backend that keeps its own line: the running status the device last got, so
// that the program's next data byte gets its status byte again, and when the line is free, so
// that no byte goes out earlier than the line allows.
#pragma once
#include "host/screens/now_playing.h"
#include "machine/machine.h"

// The backend of port 0 (COM1) or 1 (COM2), wrapped.
serial_backend pausable_port(int port, const serial_backend& real);

// The place whose pause the screens show.
void pause_show_in(now_playing* place);
// Space: pauses a playing song, or resumes a paused one; nothing when no song plays.
void pause_toggle();
// Resumes a song that is paused or about to be; nothing otherwise.
void pause_end();
// At each key request: the gate falls once no tick waits to be played (a tick counted already
// could end the song, whose stop waits for a tick the low gate would never give); then the notes.
void pause_go_on();
// A pause asked for or in effect; its notes ended.
bool pause_wanted();
bool pause_notes_ended();

// A seek. Each port's bytes from the program go into a model of the instrument's state only
// (and its settings wait) from ports_divert on; ports_fresh_state starts the models afresh, for
// a new run of the song. ports_chase then tells each diverted line's instrument the state
// (midi_chase_between) from `from` in the lines' time (after what each line holds), with
// `gap_units` after a reset, and gives the lines' time when the last one is told. What the
// program said of its settings meanwhile follows. ports_abandon_divert lets the bytes through
// again with no chase, for a way out.
void ports_divert();
void ports_fresh_state();
machine_time ports_chase(machine_time from, machine_time gap_units, bool notes_only);
void ports_abandon_divert(machine_time at);
// A seek of a paused song: the song stands again at its new place, its notes ended.
void pause_hold();
