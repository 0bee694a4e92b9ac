// A session of several songs: each one a fresh run of the program on the machine powered on
// again, while the window, the terminal's screen, the ports and the built-in instrument stay
// open for the whole run and the machine's clock goes on. The session plays the songs at once
// when asked, moves to the next or the previous one, pauses, and takes the host's own keys
// (PgDn, PgUp, Space) before the program sees them. Every way out of the session is the way out
// of its current song.
#pragma once
#include "host/screens/listener.h"
#include "host/screens/now_playing.h"
#include "host/songs/song_files.h"
#include "machine/machine.h"
#include <cstdint>
#include <string>
#include <vector>

struct session_plan {
    std::string program_name;       // argv[0] for the program
    std::vector<std::string> songs; // one run of the program each; none: one that asks a name
    std::string port;               // the PORT given after each song; empty for none
    bool play = false;              // each song started at once, the next when it ends
    bool loop = false;              // the list again from the start, until stopped
    bool shuffle = false;           // each pass in an order drawn from the seed
    uint64_t shuffle_seed = 0;
    machine_time start_units = 0; // each start of a song seeks there at once; 0 for none
    listener_settings listener;   // as the songs start; keys change it from song to song
    std::string waiting_note;     // said when a song first waits for F10 (no panel shows it)
};

// The song's place and pause, for the screens: they are opened with it.
const now_playing* session_place();

// Wraps what the wiring leads to (the display, the live key sources, the console, the ports)
// in the session's own, gives the machine the session's hooks, starts the machine and runs the
// songs. Ends the process through the exit path: with status 0 once the list is over or the
// user has quit, 1 when no song could be played.
[[noreturn]] void run_session(const session_plan& plan, machine_wiring& wiring, song_files& files);

// For the exit path: before the song is stopped, the pause ended (the stop waits for a timer
// tick) and the display let through; once the terminal is back, what was held is written.
void session_before_exit();
void session_after_terminal();
