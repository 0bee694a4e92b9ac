// Every global of the program back to its start value, folder by folder: each folder keeps its
// globals and their start values in one place (its *_globals.cpp), which also sets them first.
#include "shell/program_globals.h"
#include "console/console_globals.h"
#include "pc/pc_globals.h"
#include "sequencer/sequencer_globals.h"
#include "shell/run_sequence.h"
#include "song/song_globals.h"

uint8_t report_due;

namespace {

void reset_shell_globals() {
    report_due = 0;
}

} // namespace

static const bool shell_globals_started = (reset_shell_globals(), true);

void reset_program_globals() {
    reset_song_globals();
    reset_sequencer_globals();
    reset_pc_globals();
    reset_console_globals();
    reset_shell_globals();
}
