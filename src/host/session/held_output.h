// What the program writes and the host's messages while the terminal shows the panel: held, in
// their order, and written once the normal screen is back, so that no text lands on the panel.
// Otherwise written at once.
#pragma once
#include "machine/machine.h"
#include <string>

// The program's console over `real`: its writes held while the panel is up. The host's
// messages (host/process/host_messages.h) are held with them from now on.
console_io held_console(const console_io& real);
// Text on the program's standard output, held in the same way.
void held_print(const std::string& text);
// While set, what the program writes is taken and dropped (the run a seek back ends, and the
// start of the new one until its panel).
void held_output_drop(bool drop);
// Writes what is held, if the panel is no longer up (at the exit path, after the terminal has
// been put back).
void release_held_output();
