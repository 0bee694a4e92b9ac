// 8253 programmable interval timer, channel 0 (ports 0x40 and 0x43): the schedule of IRQ0
// deadlines. Every mode counts as the periodic rate generator (mode 2), GATE included: low, the
// count stands; its rising edge reloads the count and starts a full period. Channels 1 and 2
// are not wired.
#include "machine/core.h"

static constexpr uint8_t access_latch = 0, access_low = 1, access_high = 2, access_low_high = 3;

static uint8_t control_access = access_low_high; // bits 5-4 of the last control word
static uint8_t count_low_written = 0;
static bool count_high_expected = false; // low/high loading: the low byte is in
static bool new_period_pending = false;  // a control word awaits its count
static machine_time period_units = 0;    // the count in force, in machine units
static machine_time deadline_units = 0;  // the next IRQ0, or pit_halted
static uint16_t latched_count = 0;
static bool latch_full = false, read_high_next = false;
static bool gate_high = true;        // GATE of channel 0
machine_time pit_deadline_units = 0; // what a safe point looks at: pit_halted with GATE low

// The deadline as the safe points see it, after every change of the schedule or of GATE.
static void deadline_changed() {
    pit_deadline_units = gate_high ? deadline_units : pit_halted;
    safe_points_look_again();
}
static uint16_t count_at_gate_low = 0; // what the counter holds while the gate is low

static machine_time clocks_to_units(uint32_t count) {
    return static_cast<machine_time>(count == 0 ? 65536 : count) * units_per_timer_clock;
}

void pit_reset() {
    control_access = access_low_high;
    count_high_expected = false;
    new_period_pending = false;
    period_units = clocks_to_units(0); // the BIOS's count of 65536, from power-on
    deadline_units = period_units;
    latch_full = false;
    read_high_next = false;
    gate_high = true;
    deadline_changed();
}

// The first input clock edge at or after t: the counter moves on edges only.
static machine_time clock_edge(machine_time t) {
    return (t + units_per_timer_clock - 1) / units_per_timer_clock * units_per_timer_clock;
}

void pit_restart(machine_time now) {
    pit_reset();
    deadline_units = clock_edge(now) + period_units;
    deadline_changed();
}

// A full count has been written at machine time now.
static void load_count(uint16_t count) {
    period_units = clocks_to_units(count);
    if (new_period_pending) {
        // The counter starts at the next input clock edge after the write.
        deadline_units = clock_edge(machine_now()) + period_units;
        deadline_changed();
        new_period_pending = false;
    }
    // Without a control word the new count takes over at the end of the current period.
}

static uint16_t current_count();

void pit_set_gate(bool high) {
    if (high == gate_high) return;
    if (!high) count_at_gate_low = current_count();
    gate_high = high;
    // The rising edge: the count reloaded, a full period from the next clock edge.
    if (high && deadline_units != pit_halted)
        deadline_units = clock_edge(machine_now()) + period_units;
    deadline_changed();
}

// Clocks left in the current period, as the counter would read.
static uint16_t current_count() {
    if (!gate_high) return count_at_gate_low;
    if (deadline_units == pit_halted) return 0;
    const machine_time now = machine_now();
    if (now >= deadline_units) return 1;
    const machine_time left =
        (deadline_units - now + units_per_timer_clock - 1) / units_per_timer_clock;
    return static_cast<uint16_t>(left); // 65536 reads as 0
}

void pit_write(uint16_t port, uint8_t value) {
    if (port == 0x43) {
        if ((value >> 6) != 0) return; // another channel, or the 8254 read-back: not wired
        const uint8_t access = (value >> 4) & 3;
        if (access == access_latch) {
            if (!latch_full) {
                latched_count = current_count();
                latch_full = true;
                read_high_next = false;
            }
            return;
        }
        control_access = access;
        count_high_expected = false;
        read_high_next = false;
        new_period_pending = true;
        deadline_units = pit_halted; // the counter waits for its new count
        deadline_changed();
        return;
    }
    if (port != 0x40) return;
    switch (control_access) {
    case access_low: load_count(value); break;
    case access_high: load_count(static_cast<uint16_t>(value << 8)); break;
    default:
        if (!count_high_expected) {
            count_low_written = value;
            count_high_expected = true;
        } else {
            count_high_expected = false;
            load_count(static_cast<uint16_t>(count_low_written | value << 8));
        }
    }
}

uint8_t pit_read(uint16_t port) {
    if (port != 0x40) return 0xFF;
    const uint16_t count = latch_full ? latched_count : current_count();
    uint8_t byte;
    if (control_access == access_low) {
        byte = static_cast<uint8_t>(count);
        latch_full = false;
    } else if (control_access == access_high) {
        byte = static_cast<uint8_t>(count >> 8);
        latch_full = false;
    } else {
        byte = static_cast<uint8_t>(read_high_next ? count >> 8 : count);
        if (read_high_next) latch_full = false;
        read_high_next = !read_high_next;
    }
    return byte;
}

void pit_deadline_passed() {
    if (gate_high && deadline_units != pit_halted) deadline_units += period_units;
    deadline_changed();
}
