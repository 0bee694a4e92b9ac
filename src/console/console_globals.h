// The console's globals back at their start values.
#pragma once

void reset_console_globals();
