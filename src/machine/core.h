// Inside the machine: safe points, waiting, and the devices the port space leads to. Only
// machine/ and bgi/ include this.
#pragma once
#include "machine/machine.h"
#include <cstdint>

// Delivers every timer interrupt that has fallen due, in order, through the installed vector,
// unless interrupts are held off. Every call into the machine or the graphics library
// begins with this.
extern bool machine_safe_points_open; // powered on, not shut down, no handler running
void machine_safe_point_work();
inline void machine_safe_point(); // below, with the devices' deadlines it looks at

// The processor's interrupt flag, the clock in use and the foreground's time (virtual time:
// machine time while no handler runs).
extern bool machine_interrupt_flag;
extern bool machine_virtual_time;
extern machine_time machine_foreground_units;

// Virtual time: until this moment a safe point has nothing to do, as the last one that looked
// found. Whatever may bring work sooner (a deadline moved earlier, an interrupt let in, a
// settings change to report) has the next safe point look again.
extern machine_time machine_quiet_until_units;
inline void safe_points_look_again() {
    machine_quiet_until_units = 0;
}

// The program waits for something that happens at t (the transmitter freeing, a scripted key,
// the next interrupt): virtual time jumps there, real time sleeps until then or until input.
// Interrupts that fall due on the way are delivered at their own deadlines.
void machine_wait_until(machine_time t);

// The deadline of the next timer interrupt.
machine_time machine_next_deadline();

// Lets time pass once, until t or the next timer deadline, whichever is first (real time: or
// until input arrives), then delivers what fell due. Never leaves time standing still.
void machine_idle_until(machine_time t);

// Reports an exit asked for by machine_request_stop, when no handler runs and interrupts are
// allowed.
void machine_take_stop_request();
// Tells the host something through the wiring's reporter.
void machine_report(machine_event event, int status, const std::string& detail);

const machine_wiring& machine_config();

// 8253 programmable interval timer, ports 0x40-0x43.
void pit_reset();
void pit_restart(machine_time now); // powered on again at `now`: the count 65536 from there
void pit_set_gate(bool high);
void pit_write(uint16_t port, uint8_t value);
uint8_t pit_read(uint16_t port);
// The deadline of channel 0's next IRQ0, or pit_halted; looked at by every safe point.
extern machine_time pit_deadline_units;
inline machine_time pit_next_deadline() {
    return pit_deadline_units;
}
void pit_deadline_passed(); // channel 0 reached its deadline: schedules the next one
constexpr machine_time pit_halted = ~machine_time{0}; // deadline while a count is awaited

// A run ahead (machine_run_ahead): under way; timer interrupts due from this moment on wait;
// machine time plus the shift is the time on the serial lines that the backends are told.
extern bool machine_running_ahead_now;
extern machine_time machine_hold_from_units;
extern machine_time machine_line_shift_units;
extern bool machine_ahead_from_real_time; // ... from real time: the clock of the day stays real

// 8259 interrupt controller, ports 0x20-0x21.
void pic_reset();
void pic_write(uint16_t port, uint8_t value);
uint8_t pic_read(uint16_t port);
uint64_t pic_eoi_count();  // end-of-interrupt commands received since start
extern bool pic_irq0_open; // IRQ0 is neither masked nor in service
inline bool pic_irq0_ready() {
    return pic_irq0_open;
}
void pic_irq0_delivered(); // IRQ0 goes in service until an end of interrupt

// BIOS data: the tick count set from the real-time clock, the vectors at power-on.
void bios_reset();
// The real-time clock stands (with the timer's gate low) or goes on.
void bios_rtc_stand(bool standing);

// DOS: no file open.
void dos_files_reset();

// 8250 UARTs at 0x3F8 and 0x2F8.
void uart_reset(const serial_backend com[2]);
void uart_restart(); // powered on again: the backends, their last report and the line kept
bool uart_idle_line(int index, machine_time* free_units);
void uart_write(uint16_t port, uint8_t value); // a port of neither UART: nothing
uint8_t uart_read(uint16_t port);              // a port of neither UART: 0xFF
// Hands each byte whose start has come, and settings, on; a safe point with nothing due
// looks at one time only.
extern machine_time uart_flush_due_units; // the earliest moment a flush has work
void uart_flush_due(machine_time now);
inline void uart_flush(machine_time now) {
    if (now >= uart_flush_due_units) uart_flush_due(now);
}
machine_time uart_next_start(); // the start of the first byte queued for a backend
constexpr machine_time uart_idle = ~machine_time{0}; // ... when nothing is queued
void uart_shutdown();
void uart_hand_over_all(); // every queued byte to its backend now (real time leaves)
bool uart_any_open(machine_time* since_units); // a UART set to a rate other than 2400 bit/s

// CGA video: shows the screen through the wiring's display when it has changed.
void video_reset();
extern machine_time video_next_look_units; // when the display may next be handed the screen
void video_look(machine_time now);
inline void video_refresh(machine_time now) {
    if (now >= video_next_look_units) video_look(now);
}
void video_shutdown(); // leaves graphics mode: the last screen written if asked, text shown

// The BIOS keyboard buffer, fed by the host, the script and the live sources.
void keyboard_reset(const machine_wiring& wiring);
void keyboard_restart(); // the buffer emptied; the script goes on where it stands
// A run ahead has ended: the script's times move by `delta` (modulo 2^64), never below 0.
void keyboard_time_moved(machine_time delta);

// machine_now() where the machine runs and no handler does in virtual time, in line.
inline machine_time machine_now_fast() {
    return machine_virtual_time && machine_safe_points_open ? machine_foreground_units
                                                            : machine_now();
}

// Every call into the machine makes this check; in virtual time, before the quiet moment
// runs out, nothing more.
inline void machine_safe_point() {
    if (machine_safe_points_open && machine_foreground_units >= machine_quiet_until_units)
        machine_safe_point_work();
}
