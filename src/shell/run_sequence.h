// The program's entry: the run sequence from the song name to the statistics report.
#pragma once
#include <cstdint>

// Returns the exit status: 0 after a confirmed quit, 1 for a song that does not load or fails
// its check (its line said). An image that cannot be allocated ends the program through DOS.
int varnolo_main(int argc, char** argv);

// For a run that ends another way (a stop signal, a used-up key script): a song still playing
// is stopped as F10 would, and the report printed if the panel was shown and it is not yet.
void stop_song_for_exit();
void print_report_if_due();
// Set while a report is owed (from the panel on, until it is printed).
extern uint8_t report_due;

// For a host that runs the program song after song: whether a song plays, whether the last one
// stopped by itself at the end of its track (not by F10), and whether timer ticks have been
// counted that playback has not yet taken.
bool song_is_playing();
bool song_ended_by_itself();
bool song_ticks_pending();
// Whether the program shows one of its dialogs (the About or the quit box).
bool dialog_is_open();
// Ends what is left of a run (a song still playing is stopped, the song image freed) and sets
// every global back as the process starts, for the next run.
void clear_for_next_run();

// Steps of the sequence on their own: the port selector (the second argument, or none) and
// the five-line statistics report on standard output.
void select_port(const char* selector);
void print_report();
