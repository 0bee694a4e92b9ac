// The host's requests to a run of the program. Each is only noted here; the program takes it
// where it next asks for a key (the console loop's key poll, an open dialog's key wait), as it
// would take a key, so nothing is typed into the keyboard and nothing unwinds.
#pragma once
#include <cstdint>

// Ends this run as a confirmed quit does: an open dialog closes, the loop ends after its
// refresh, the song is stopped as F10 would stop it and the report is printed.
void control_end_run();

// Starts the song as F10 would, unless it plays already.
void control_start_playback();

// Whether the run was asked to end; the request stands until the next run.
bool control_end_asked();

// The channels muted in this run (Tab), one bit a channel; and channels to mute as Tab would,
// taken at the console's next key request (a new run of the same song keeps the mutes).
uint16_t control_muted_channels();
void control_mute_channels(uint16_t channels);

// The listener's settings, given before each run (the run's start puts the program's own back)
// and, where they can change while the song plays, again at each change.

// The song image's size in bytes, before the run: rounded up to whole pieces of the song store.
void control_set_image_size(int32_t bytes);

// The song's clock at per_mille / 1000 of its own speed, 250 to 4000; while the song plays,
// the timer takes it at the tempo in force.
void control_set_speed(int16_t per_mille);

// The keys of the non-rhythm notes moved by n semitones, -24 to 24; a note that sounds ends
// with the key it was started with.
void control_set_transpose(int8_t semitones);

// The instrument's Master Volume in percent, 0 to 100, sent before the song's first byte and,
// while it plays, at once; -1 sends none.
void control_set_master_volume(int16_t percent);

// The reset before each start of the song (one of the start_reset_ kinds) and the wait after
// it, in microseconds.
void control_set_reset(uint8_t kind, uint32_t wait_us);
