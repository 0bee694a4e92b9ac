// The counters the timer interrupt handler keeps for the foreground. Each change is one
// indivisible operation.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int16_t> pending_ticks; // interrupts not yet turned into song ticks
extern std::atomic<uint8_t> ui_ticks;      // interrupts passed on to the system clock
