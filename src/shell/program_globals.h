// Every global of the program back to the value it has when the process starts, for a host
// that runs the program more than once in one process (the tests, the fuzzers).
#pragma once

// Resets the song store, the sequencer, the serial port, the tempo timer, the console and the
// run sequence. The song image is not freed (whoever allocated it calls release_song first);
// a dialog's save-under, which only the console owns, is.
void reset_program_globals();
