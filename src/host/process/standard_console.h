// The program's standard input and output (DOS handles 0 and 1) on the process's descriptors.
#pragma once
#include "machine/machine.h"

// Which descriptors the console reads and writes; it must outlive the machine's use of it.
struct console_descriptors {
    int input_fd = 0;
    int output_fd = 1;
};

// Writes go to output_fd whole (a write cut short by a signal goes on); reads come from
// input_fd as read(2) gives them, so a stop signal ends a read that waits.
console_io descriptor_console(console_descriptors& descriptors);

// The console on standard input and standard output.
console_io standard_console();
