// The program's standard input and output (DOS handles 0 and 1) on the process's descriptors.
#pragma once
#include "machine/machine.h"

// Which descriptors the console reads and writes; it must outlive the machine's use of it.
struct console_descriptors {
    int input_fd = 0;
    int output_fd = 1;
    bool output_closed = false; // the process started with it closed: every write fails
    bool output_failed = false; // a write failed: said once, the rest dropped
    int input_terminal = -1;    // whether input_fd is a terminal, known at the first read
    const char* output_name = "standard output"; // for the line that says a write failed
};

// Writes go to output_fd whole (a write cut short by a signal goes on); one that fails is said
// once on standard error and noted for the exit status, and nothing more is written. Reads come
// from input_fd as read(2) gives them, so a stop signal ends a read that waits; a terminal that
// has gone ends it as a hang-up (exit_path_hang_up).
console_io descriptor_console(console_descriptors& descriptors);

// Standard input, output and error that the process started with closed are opened on
// /dev/null, so that no file the run opens takes their place; standard output then counts as
// one that cannot be written. Called first thing.
void hold_standard_descriptors();

// The console on standard input and standard output.
console_io standard_console();
// The program's output goes to standard error from now on: standard output carries a render.
void standard_console_to_error();
