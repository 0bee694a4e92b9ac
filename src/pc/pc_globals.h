// The serial port's and the tempo timer's globals back at their start values.
#pragma once

void reset_pc_globals();
