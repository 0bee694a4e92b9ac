// How a serial line's settings map onto a terminal: raw, the nearest standard rate, the frame,
// the modem lines left to the caller.
#pragma once
#include "machine/machine.h"
#include <termios.h>

// Sets `t` raw to the rate and frame of `line` (DTR and RTS are not part of termios).
void termios_for_line(const serial_line& line, termios& t);
