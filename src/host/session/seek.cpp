// The seek: the run ahead to the target, the chase, and the song going on from there.
#include "host/session/seek.h"
#include "host/session/held_output.h"
#include "host/session/pause.h"
#include "machine/machine.h"
#include "shell/run_sequence.h"

namespace {

constexpr machine_time never = ~machine_time{0};

enum class seek_phase { none, new_run, ahead };

struct seek_state {
    now_playing* place = nullptr;
    bool virtual_time = false;
    void (*run_again)() = nullptr;
    machine_time start_units = 0;

    seek_phase phase = seek_phase::none;
    machine_time target_units = 0;  // song time
    machine_time hold_from = never; // machine time at which the song reaches it
    machine_time asked_line = 0;    // the lines' time when the seek was asked
    bool was_paused = false;
    bool new_run_begun = false;
    machine_time started_since = never; // the port opening last seen, for the start time
};
seek_state K;

// Whether a song plays, and its song time now: where the song's own clock stands, which the
// listener's speed runs faster or slower than the machine's.
bool song_time(machine_time& units, machine_time& since) {
    if (!song_is_playing() || !machine_port_open(&since)) return false;
    units = K.place ? K.place->song_units(machine_now(), since) : machine_now() - since;
    return true;
}

// The seek has reached its target, or the song its end on the way: the chase, and on from here.
void finish(bool ended) {
    const machine_time from = K.virtual_time ? K.asked_line : machine_line_now();
    // After a reset message the instrument needs the listener's reset wait (100 ms unless set).
    const uint64_t wait_us = K.place ? K.place->listener.reset_wait_us : 100000;
    const machine_time end = ports_chase(from, wait_us * units_per_second / 1000000, ended);
    machine_run_ahead_end(end);
    K.phase = seek_phase::none;
    held_output_drop(false);
    if (K.was_paused && !ended) pause_hold();
}

// The machine time of `song` more of the song's own time, at the speed in force.
machine_time played_for(machine_time song) {
    return K.place ? K.place->played_for_song(song) : song;
}

void aim(machine_time since) {
    K.hold_from = since + played_for(K.target_units);
    K.phase = seek_phase::ahead;
    machine_run_ahead(K.hold_from);
}

} // namespace

void seek_setup(now_playing* place, bool virtual_time, void (*run_again)(),
                machine_time start_units) {
    K = seek_state{};
    K.place = place;
    K.virtual_time = virtual_time;
    K.run_again = run_again;
    K.start_units = start_units;
}

void seek_ask(seek_kind kind, machine_time units) {
    machine_time now = 0, since = 0;
    if (K.phase != seek_phase::none || !song_time(now, since)) return;
    machine_time target = units;
    if (kind == seek_kind::forward) target = now + units;
    if (kind == seek_kind::back) target = now > units ? now - units : 0;
    K.was_paused = pause_wanted();
    pause_end();
    // The pause's end moved the song time on by nothing, but its record: read it again.
    song_time(now, since);
    K.target_units = target;
    K.asked_line = machine_line_now();
    ports_divert();
    if (target >= now) {
        K.hold_from = machine_now() + played_for(target - now);
        K.phase = seek_phase::ahead;
        machine_run_ahead(K.hold_from);
        return;
    }
    // Back: this run ends without a word, and a new one plays the song from its start.
    K.phase = seek_phase::new_run;
    K.new_run_begun = false;
    machine_run_ahead(never);
    held_output_drop(true);
    K.run_again();
}

bool seek_key_request(bool* later) {
    machine_time now = 0, since = 0;
    if (K.phase == seek_phase::none) {
        // Each start of a song goes to the start time at once.
        if (K.start_units != 0 && song_time(now, since) && since != K.started_since) {
            K.started_since = since;
            seek_ask(seek_kind::to, K.start_units);
        }
        if (K.phase == seek_phase::none) return false;
    }
    if (K.phase == seek_phase::new_run) {
        // The run that ends is left to end; the new one plays from the start.
        if (!K.new_run_begun) return false;
        if (!song_time(now, since)) {
            *later = true;
            return true;
        }
        K.started_since = since;
        aim(since);
    }
    if (!song_is_playing()) {
        finish(true); // the song ended before the target
        return false;
    }
    if (machine_now() >= K.hold_from && !song_ticks_pending()) {
        finish(false);
        return false;
    }
    *later = true;
    return true;
}

void seek_run_begins(bool again) {
    if (K.phase == seek_phase::new_run && again) {
        K.new_run_begun = true;
        ports_fresh_state();
    } else if (K.phase != seek_phase::none) {
        seek_abandon();
    }
}

void seek_abandon() {
    if (K.phase == seek_phase::none) return;
    const machine_time from = K.virtual_time ? K.asked_line : machine_line_now();
    ports_abandon_divert(from);
    machine_run_ahead_end(from);
    K.phase = seek_phase::none;
    held_output_drop(false);
}
