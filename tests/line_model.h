// What a song should put on the serial line, followed as the machine runs it: the timer's
// interrupts at the tempo's period, the poll waiting while THR is full, each byte starting once
// the line is free at 38400 8N1.
#pragma once
#include "machine/time.h"
#include "player_checks.h"
#include "serial_recorder.h"
#include <algorithm>
#include <cstdint>
#include <vector>

constexpr machine_time frame_units = 10 * 3 * units_per_uart_clock; // one byte at 38400 8N1

inline machine_time period_units(int bpm, int time_base) {
    return machine_time{71590875u / bpm / time_base} * units_per_timer_clock;
}

// What should reach the line: each event's bytes (after running status), the song tick it falls
// on, and a tempo it sets. The line and the timer are then followed as the machine runs them:
// an event is worked on at the later of its interrupt and the end of the work before it; the
// poll waits while THR is full; each byte starts once the line is free.
struct expected_event {
    uint32_t tick;
    std::vector<uint8_t> bytes;
    int bpm = 0;
};

struct line_model {
    int time_base;
    int ticks_per_interrupt;
    machine_time period;
    machine_time next_interrupt; // of the interrupt after the last one generated
    std::vector<machine_time> interrupts;
    machine_time foreground = 0, thr_free = 0, line_free = 0;
    std::vector<serial_recorder::sent_byte> sent;

    line_model(int tb, int tpi) : time_base(tb), ticks_per_interrupt(tpi) {
        period = period_units(60, tb);
        next_interrupt = period; // the timer starts at time 0
    }
    machine_time interrupt_time(uint32_t n) { // n from 1
        while (interrupts.size() < n) {
            interrupts.push_back(next_interrupt);
            next_interrupt += period;
        }
        return interrupts[n - 1];
    }
    void send(uint8_t b) {
        foreground = std::max(foreground, thr_free);
        const machine_time start = std::max(foreground, line_free);
        sent.push_back({b, start});
        thr_free = start;
        line_free = start + frame_units;
    }
    void play(const std::vector<expected_event>& events) {
        for (const auto& e : events) {
            const uint32_t n = (e.tick + ticks_per_interrupt - 1) / ticks_per_interrupt;
            foreground = std::max(foreground, interrupt_time(n < 1 ? 1 : n));
            for (uint8_t b : e.bytes) send(b);
            if (e.bpm) {
                // A new count starts a new period at the moment of its write.
                while (!interrupts.empty() && interrupts.back() > foreground) interrupts.pop_back();
                period = period_units(e.bpm, time_base);
                next_interrupt = foreground + period;
            }
        }
    }
    // The 16 x 3 controller messages of the stop, once the track has ended on tick `end_tick`.
    void stop(uint8_t last_status, uint32_t end_tick) {
        play({{end_tick, {}}});
        for (uint8_t b : stop_sequence_bytes(last_status)) send(b);
    }
};
