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
