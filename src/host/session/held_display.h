// The display between two songs: while the session moves to another song the last frame stays
// (no text mode shown between the songs, no leaving the terminal's alternate screen) until the
// next song's panel is drawn; when the run ends, text mode is let through.
#pragma once
#include "machine/machine.h"

// The display over `real`, which may be none.
display held_display(const display& real);
// From now until the next run's first screen with something drawn on it in graphics mode,
// nothing is shown.
void hold_display();
// The next run of the program begins: its panel ends the hold.
void held_display_run_begins();
// Shows what comes again; the mode the machine shows now, if a held change of it is owed.
void let_display_through();
