// Machine time: a 64-bit count of 1/21 992 716 800 s since the machine started. The unit is the
// least common multiple of the 8253's 1 193 181.25 Hz input clock and the 8250's 115 200 Hz
// bit clock, so every timer deadline and every bit on a serial line falls on a whole unit.
#pragma once
#include <cstdint>

using machine_time = uint64_t;

constexpr machine_time units_per_second = 21992716800ULL;
constexpr machine_time units_per_timer_clock = 18432; // 1 193 181.25 Hz (4 772 725 / 4)
constexpr machine_time units_per_uart_clock = 190909; // 115 200 Hz
constexpr machine_time units_per_us = 21992;          // whole-microsecond floor: use units_to_us

// Each unit constant is exactly its clock: nothing drifts by rounding.
static_assert(units_per_timer_clock * 4772725 == units_per_second * 4);
static_assert(units_per_uart_clock * 115200 == units_per_second);
static_assert(units_per_us == units_per_second / 1000000);

// Whole seconds and the rest apart, so that both divisions are by constants in 64 bits.
constexpr uint64_t units_to_us(machine_time t) {
    return t / units_per_second * 1000000 + t % units_per_second * 1000000 / units_per_second;
}

// The machine's clock: virtual time, or the host's monotonic clock since start.
machine_time machine_now();
// Real time: the host's clock at the lines' time 0, the power-on, so that a backend can put a
// byte's time t on a clock of its own (the host's clock base + t), after a seek as before it;
// 0 in virtual time.
machine_time machine_clock_base();
