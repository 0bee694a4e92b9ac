// The wire step: opens what the settings name (the serial backends, the display, the key
// sources) and fills the machine's wiring. On a failure it closes what it opened.
#pragma once
#include "host/run/settings.h"
#include "host/screens/now_playing.h"
#include "host/songs/song_files.h"
#include "machine/machine.h"
#include <string>

// `error` is one line naming the setting and the reason. The screens name the song from `files`
// and show its place and pause from `place`; both must outlive the machine. `plays_at_once`:
// each song starts as soon as it has loaded (-p, --loop, more than one song).
bool wire_machine(const settings& s, bool plays_at_once, song_files& files,
                  const now_playing* place, machine_wiring& wiring, std::string& error);

// Closes the display and the key sources that wire_machine opened (the terminal's modes come
// back); for the exit path.
void unwire_terminal();
