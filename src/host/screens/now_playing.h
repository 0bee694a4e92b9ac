// What the screens tell of the song besides its name: its place in the run's list and whether it
// stands paused, kept by the host that runs the songs and read by the window's title, the
// terminal's status line and the render's progress line.
#pragma once
#include "host/screens/listener.h"
#include "machine/time.h"

struct now_playing {
    int number = 0; // the song's place, from 1
    int count = 0;  // songs in the list; 0 or 1: one song, named alone
    bool paused = false;
    machine_time paused_since = 0;        // machine time the pause began
    machine_time port_since = 0;          // the opening of the port the pauses below belong to
    machine_time paused_before_units = 0; // the pauses before this one since that opening
    listener_settings listener = {};      // the speed, transpose and volume in force

    bool numbered() const { return count > 1; }
    // How long the song has played since its port opened at `since`, the pauses left out.
    machine_time played_units(machine_time now, machine_time since) const {
        const machine_time t = now > since ? now - since : 0;
        machine_time held = since == port_since ? paused_before_units : 0;
        if (paused && paused_since >= since && now > paused_since) held += now - paused_since;
        return t > held ? t - held : 0;
    }
};
