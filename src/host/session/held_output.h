// What the program writes and the session's own lines while the terminal shows the panel: held,
// in their order, and written once the normal screen is back, so that no report lands on the
// panel. Otherwise written at once.
#pragma once
#include "machine/machine.h"
#include <string>

// The program's console over `real`: its writes held while the panel is up.
console_io held_console(const console_io& real);
// Text on the program's standard output, held in the same way.
void held_print(const std::string& text);
// A line on standard error, "varnolo: " and the line, held in the same way.
void held_say(const std::string& line);
// Writes what is held, if the panel is no longer up (at the exit path, after the terminal has
// been put back).
void release_held_output();
