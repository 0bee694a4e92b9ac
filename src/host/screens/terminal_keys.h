// The terminal's modes: keys from standard input in raw mode, and the alternate screen for the
// panel on standard output.
#pragma once
#include "machine/machine.h"
#include <string>

// Keys from the terminal in raw mode, from the first poll; restore_terminal_keys puts the
// terminal's modes back (async-signal-safe, and harmless when nothing was changed).
bool open_terminal_keys(key_source& keys, std::string& error);
void restore_terminal_keys();
// The alternate screen with the cursor hidden on standard output, for the panel in the terminal.
// restore_terminal_keys, the hard way out and Ctrl+Z leave it too; when the process is
// continued it is entered again and terminal_screen_lost says true once, to redraw in full.
void terminal_screen_enter();
void terminal_screen_leave();
bool terminal_screen_shown(); // the alternate screen is in use
bool terminal_screen_lost();
// The terminal has gone (a write on it gave EIO): the run ends as a SIGHUP ends it, and the
// terminal's keys are not read again.
void terminal_hung_up();
