// The pause: the timer's gate, the notes ended on each port after the bytes already on their
// way (the hold pedals let go first, and put back on resume), and the ports' own line kept
// across it.
#include "host/session/pause.h"
#include "host/line/line_frame.h"
#include "host/line/midi_state.h"
#include "midi/midi_messages.h"
#include "shell/run_sequence.h"
#include <algorithm>
#include <iterator>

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
    uint8_t data_bytes = 0;              // of the program's message under way, seen so far
    uint8_t controller = 0;              // a control change's first data byte
    uint8_t pedals[16][std::size(hold_pedals)] = {}; // the hold pedals as the program set them
    bool pedals_released = false;                    // by the pause: put back on resume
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
    // A port opened anew: no note sounds on it yet, and no pedal is down.
    if (line.baud != p.line.baud) {
        p.channels_with_notes = 0;
        std::fill(&p.pedals[0][0], &p.pedals[0][0] + sizeof p.pedals, uint8_t{0});
    }
    p.line = line;
    p.frame_length_units = frame_units(line);
    if (p.real.settings) p.real.settings(p.real.self, line, t);
}

// A data byte of the program's: the hold pedals' values are kept from its control changes.
void note_data_byte(pausable& p, uint8_t value) {
    if (midi_kind(p.program_status) != midi_control_change) return;
    if (p.data_bytes++ % 2 == 0) {
        p.controller = value;
        return;
    }
    uint8_t* pedals = p.pedals[midi_channel(p.program_status)];
    if (p.controller == cc_reset_all_controllers)
        std::fill(pedals, pedals + std::size(hold_pedals), uint8_t{0});
    for (size_t i = 0; i < std::size(hold_pedals); ++i)
        if (p.controller == hold_pedals[i]) pedals[i] = value;
}

void port_byte(void* self, uint8_t value, machine_time start) {
    auto& p = *static_cast<pausable*>(self);
    midi_message message;
    if (midi_read_byte(p.reader, value, message)) midi_state_take(p.state, message);
    if (p.diverted) {
        // The program's own running status and pedals go on; the device hears nothing.
        if (value >= 0xF0) {
            p.program_status = 0;
        } else if (value >= 0x80) {
            p.program_status = value;
            p.data_bytes = 0;
        } else {
            note_data_byte(p, value);
        }
        return;
    }
    if (value >= 0xF8) {
        // Real-time bytes leave the device's running status; the program sends its status again.
        p.program_status = 0;
    } else if (value >= 0xF0) {
        p.program_status = p.device_status = 0;
    } else if (value >= 0x80) {
        p.program_status = p.device_status = value;
        p.data_bytes = 0;
        if (midi_kind(value) == midi_note_on)
            p.channels_with_notes |= uint16_t(1u << midi_channel(value));
    } else {
        note_data_byte(p, value);
    }
    if (value < 0x80 && p.program_status != 0 && p.device_status != p.program_status) {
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

bool pedal_down(const pausable& p, uint8_t channel) {
    for (uint8_t value : p.pedals[channel])
        if (value != 0) return true;
    return false;
}

// On each channel that had a note or holds a pedal, after the bytes already sent and from
// `from`: the pedals let go (All Notes Off leaves the notes they hold sounding), then All Notes
// Off.
void end_notes(pausable& p, machine_time from) {
    from = std::max(from, p.line_free_units);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const bool pedal = pedal_down(p, channel);
        if (!(p.channels_with_notes & (1u << channel)) && !pedal) continue;
        const uint8_t status = uint8_t(midi_control_change | channel);
        send(p, status, from);
        for (size_t i = 0; i < std::size(hold_pedals); ++i) {
            if (p.pedals[channel][i] == 0) continue;
            send(p, hold_pedals[i], from);
            send(p, 0, from);
        }
        send(p, cc_all_notes_off, from);
        send(p, 0, from);
        p.device_status = status;
        p.pedals_released = p.pedals_released || pedal;
    }
}

// The pedals the pause let go, down again as the program had them, before the song goes on.
void restore_pedals(pausable& p, machine_time from) {
    if (!p.pedals_released) return;
    p.pedals_released = false;
    from = std::max(from, p.line_free_units);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (!pedal_down(p, channel)) continue;
        const uint8_t status = uint8_t(midi_control_change | channel);
        send(p, status, from);
        for (size_t i = 0; i < std::size(hold_pedals); ++i) {
            if (p.pedals[channel][i] == 0) continue;
            send(p, hold_pedals[i], from);
            send(p, p.pedals[channel][i], from);
        }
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
    if (state == pause_state::notes_ended)
        for (pausable& p : ports) restore_pedals(p, machine_line_now());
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
