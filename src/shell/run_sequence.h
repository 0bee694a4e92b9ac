// The program's entry: the run sequence from the song name to the statistics report.
#pragma once

// Returns the exit status of a normal run; the failure paths end the process with status 1.
int varnolo_main(int argc, char** argv);

// Steps of the sequence on their own: the port selector (the second argument, or none) and
// the five-line statistics report on standard output.
void select_port(const char* selector);
void print_report();
