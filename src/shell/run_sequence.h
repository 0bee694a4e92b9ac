// The program's entry: the run sequence from the song name to the statistics report.
#pragma once
#include <cstdint>

// Returns the exit status of a normal run; the failure paths end the program with status 1.
int varnolo_main(int argc, char** argv);

// For a run that ends another way (a stop signal, a used-up key script): a song still playing
// is stopped as F10 would, and the report printed if the panel was shown and it is not yet.
void stop_song_for_exit();
void print_report_if_due();
// Set while a report is owed (from the panel on, until it is printed).
extern uint8_t report_due;

// Steps of the sequence on their own: the port selector (the second argument, or none) and
// the five-line statistics report on standard output.
void select_port(const char* selector);
void print_report();
