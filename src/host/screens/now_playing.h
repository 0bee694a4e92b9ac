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
    // The song's own time, which the listener's speed runs faster or slower than the time
    // played: what it had reached at the last change of speed since the opening at
    // `speed_port_since`, and the time played then.
    machine_time speed_port_since = 0;
    machine_time song_before_units = 0;
    machine_time played_at_speed_change = 0;

    bool numbered() const { return count > 1; }
    // How long the song has played since its port opened at `since`, the pauses left out.
    machine_time played_units(machine_time now, machine_time since) const {
        const machine_time t = now > since ? now - since : 0;
        machine_time held = since == port_since ? paused_before_units : 0;
        if (paused && paused_since >= since && now > paused_since) held += now - paused_since;
        return t > held ? t - held : 0;
    }
    // Where the song's own time stands, the time played at each speed counted at that speed.
    machine_time song_units(machine_time now, machine_time since) const {
        const machine_time played = played_units(now, since);
        const bool changed = since == speed_port_since;
        const machine_time from = changed ? played_at_speed_change : 0;
        const machine_time base = changed ? song_before_units : 0;
        return base +
               (played > from ? played - from : 0) * machine_time(listener.speed_per_mille) / 1000;
    }
    // The time played that a stretch of the song's own time takes at the speed in force.
    machine_time played_for_song(machine_time song) const {
        return song * 1000 /
               machine_time(listener.speed_per_mille > 0 ? listener.speed_per_mille : 1000);
    }
    // A change of speed now: the song time reached so far is kept at the speed it ran at.
    void speed_changes(machine_time now, machine_time since) {
        song_before_units = song_units(now, since);
        played_at_speed_change = played_units(now, since);
        speed_port_since = since;
    }
};
