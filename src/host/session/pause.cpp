// The pause: the timer's gate, the notes ended on each port after the bytes already on their
// way, and the ports' own line kept across it.
#include "host/session/pause.h"
#include "host/line/line_frame.h"
#include "host/line/midi_state.h"
#include "shell/run_sequence.h"
#include <algorithm>

namespace {

// What the wrapper of one port knows of its line.
struct pausable {
    serial_backend real{};
    serial_line line{};
    machine_time frame_length_units = 0; // one byte's frame at the line's settings
    machine_time line_free_units = 0;    // the end of the last byte sent
    uint8_t device_status = 0;           // the running status the device reads by: 0 for none
    uint8_t program_status = 0;          // the program's, as its own running status reckons it
    uint16_t channels_with_notes = 0;    // a Note On since the port opened, one bit a channel
    // The instrument's state as the program's bytes set it, for a seek.
    midi_reader reader;
    midi_state state;
    // A seek: the program's bytes go into the state only, and settings wait, until the chase.
    bool diverted = false;
    midi_state line_state;   // the instrument's state when the seek began
    serial_line held_line{}; // the settings the program gave meanwhile
    bool line_held = false;
};
pausable ports[2];

enum class pause_state { none, asked, gated, notes_ended };
pause_state state = pause_state::none;
machine_time gate_fell_units = 0;
now_playing* shown = nullptr;

// One frame at the line's rate: start, data, parity and stop bits.
machine_time frame_units(const serial_line& line) {
    if (line.baud == 0) return 0;
    const uint64_t half_bits = frame_half_bits(line.data_bits, line.parity != 'N', line.stop_bits);
    return half_bits * (units_per_second / line.baud) / 2;
}

void send(pausable& p, uint8_t value, machine_time start) {
    start = std::max(start, p.line_free_units);
    p.line_free_units = start + p.frame_length_units;
    if (p.real.byte) p.real.byte(p.real.self, value, start);
}

void port_settings(void* self, const serial_line& line, machine_time t) {
    auto& p = *static_cast<pausable*>(self);
    if (p.diverted) {
        p.held_line = line;
        p.line_held = true;
        return;
    }
    // A port opened anew: no note sounds on it yet.
    if (line.baud != p.line.baud) p.channels_with_notes = 0;
    p.line = line;
    p.frame_length_units = frame_units(line);
    if (p.real.settings) p.real.settings(p.real.self, line, t);
}

void port_byte(void* self, uint8_t value, machine_time start) {
    auto& p = *static_cast<pausable*>(self);
    midi_message message;
    if (midi_read_byte(p.reader, value, message)) midi_state_take(p.state, message);
    if (p.diverted) {
        // The program's own running status goes on; the device hears nothing.
        if (value >= 0xF0)
            p.program_status = 0;
        else if (value >= 0x80)
            p.program_status = value;
        return;
    }
    if (value >= 0xF8) {
        // Real-time bytes leave the device's running status; the program sends its status again.
        p.program_status = 0;
    } else if (value >= 0xF0) {
        p.program_status = p.device_status = 0;
    } else if (value >= 0x80) {
        p.program_status = p.device_status = value;
        if ((value & 0xF0) == 0x90) p.channels_with_notes |= uint16_t(1u << (value & 0x0F));
    } else if (p.program_status != 0 && p.device_status != p.program_status) {
        // The notes were ended meanwhile: the device reads by another status. It goes in the
        // byte time before, where the line is free then, so the message ends when it would have.
        const machine_time frame = p.frame_length_units;
        send(p, p.program_status, start >= p.line_free_units + frame ? start - frame : start);
        p.device_status = p.program_status;
    }
    send(p, value, start);
}

void end_divert(pausable& p, machine_time at);

void port_close(void* self, machine_time t) {
    auto& p = *static_cast<pausable*>(self);
    end_divert(p, t);
    if (p.real.close) p.real.close(p.real.self, std::max(t, p.line_free_units));
    p = pausable{};
}

// All Notes Off on each channel that had a note, after the bytes already sent, and from `from`.
void end_notes(pausable& p, machine_time from) {
    from = std::max(from, p.line_free_units);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (!(p.channels_with_notes & (1u << channel))) continue;
        const uint8_t status = uint8_t(0xB0 | channel);
        for (uint8_t b : {status, uint8_t(0x7B), uint8_t(0x00)}) send(p, b, from);
        p.device_status = status;
    }
}

// The seek is over on this line: the settings the program gave meanwhile, if they differ.
void end_divert(pausable& p, machine_time at) {
    if (!p.diverted) return;
    p.diverted = false;
    if (p.line_held && !(p.held_line == p.line))
        port_settings(&p, p.held_line, std::max(at, p.line_free_units));
    p.line_held = false;
}

// A message of the chase, after the running status the device reads by.
void send_message_bytes(pausable& p, const std::vector<uint8_t>& bytes, machine_time from) {
    for (uint8_t b : bytes) {
        if (b >= 0x80 && b < 0xF0) {
            if (b == p.device_status) continue;
            p.device_status = b;
        } else if (b >= 0xF0 && b < 0xF8) {
            p.device_status = 0;
        }
        send(p, b, from);
    }
}

void show(bool paused) {
    if (!shown) return;
    const machine_time now = machine_now();
    machine_time since = 0;
    if (paused) {
        if (machine_port_open(&since) && since != shown->port_since) {
            shown->port_since = since;
            shown->paused_before_units = 0;
        }
        shown->paused_since = now;
    } else if (shown->paused) {
        shown->paused_before_units += now - shown->paused_since;
    }
    shown->paused = paused;
}

} // namespace

serial_backend pausable_port(int port, const serial_backend& real) {
    pausable& p = ports[port & 1];
    p = pausable{};
    p.real = real;
    return serial_backend{&p, port_settings, port_byte, port_close};
}

void ports_divert() {
    for (pausable& p : ports) {
        if (p.diverted) continue;
        p.diverted = true;
        p.line_state = p.state;
        p.line_held = false;
    }
}

void ports_fresh_state() {
    for (pausable& p : ports) {
        p.state = midi_state{};
        p.reader = midi_reader{};
    }
}

machine_time ports_chase(machine_time from, machine_time gap_units, bool notes_only) {
    machine_time end = from;
    for (pausable& p : ports) {
        if (!p.diverted) continue;
        const midi_chase chase = midi_chase_between(p.line_state, p.state, notes_only);
        machine_time at = std::max(from, p.line_free_units);
        if (!p.real.byte || p.line.baud == 0) {
            end_divert(p, at);
            continue;
        }
        send_message_bytes(p, chase.before_gap, at);
        at = std::max(at, p.line_free_units);
        if (chase.gap) at += gap_units;
        send_message_bytes(p, chase.after_gap, at);
        at = std::max(at, p.line_free_units);
        end_divert(p, at);
        end = std::max(end, std::max(at, p.line_free_units));
    }
    return end;
}

void ports_abandon_divert(machine_time at) {
    for (pausable& p : ports) end_divert(p, at);
}

void pause_hold() {
    if (!song_is_playing()) return;
    machine_set_timer_gate(false);
    gate_fell_units = machine_line_now();
    state = pause_state::notes_ended; // the seek's chase ended them
    show(true);
}

void pause_show_in(now_playing* place) {
    shown = place;
}

void pause_toggle() {
    if (state != pause_state::none) return pause_end();
    if (!song_is_playing()) return;
    state = pause_state::asked;
    pause_go_on();
}

void pause_end() {
    if (state == pause_state::none) return;
    if (state != pause_state::asked) {
        machine_set_timer_gate(true);
        show(false);
    }
    state = pause_state::none;
}

void pause_go_on() {
    if (state == pause_state::asked) {
        // A song that ended meanwhile has nothing to pause.
        if (!song_is_playing()) {
            state = pause_state::none;
            return;
        }
        if (song_ticks_pending()) return;
        machine_set_timer_gate(false);
        gate_fell_units = machine_line_now();
        state = pause_state::gated;
        show(true);
    }
    if (state == pause_state::gated) {
        machine_time free_units[2] = {};
        for (int n = 0; n < 2; ++n)
            if (!machine_line_idle(n, &free_units[n])) return;
        for (int n = 0; n < 2; ++n) end_notes(ports[n], std::max(free_units[n], gate_fell_units));
        state = pause_state::notes_ended;
    }
}

bool pause_wanted() {
    return state != pause_state::none;
}

bool pause_notes_ended() {
    return state == pause_state::notes_ended;
}
