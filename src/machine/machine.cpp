// The machine core: its clock, the interrupt flag and vector table, the safe points where
// timer interrupts are delivered, waiting, and the port space.
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include <algorithm>
#include <csignal>

static machine_wiring wiring_in_use;
static bool powered_on = false;
static bool shut_down = true;
static machine_time real_base_units = 0;     // real time: the host clock at machine time 0
static machine_time power_on_base_units = 0; // real time: the host clock at power-on
machine_time machine_line_shift_units = 0;   // machine time + this: the time on the lines
bool machine_running_ahead_now = false;      // a run ahead (machine_run_ahead) is under way
machine_time machine_hold_from_units = ~machine_time{0}; // interrupts due from then on wait
bool machine_ahead_from_real_time = false;               // the run ahead left real time
machine_time machine_foreground_units = 0;    // the foreground's time (see foreground_now)
bool machine_interrupt_flag = true;           // IF
bool machine_virtual_time = false;            // the wiring's clock
static bool in_interrupt = false;             // a handler runs: nothing nests
static machine_time interrupt_time_units = 0; // its interrupt's deadline
static interrupt_handler vectors[256];
static volatile std::sig_atomic_t requested_stop_status = -1;
bool machine_safe_points_open = false;

static void safe_points_changed() {
    machine_safe_points_open = powered_on && !shut_down && !in_interrupt;
}

// The longest the machine lets time pass in one step when nothing is scheduled (a halted
// timer, interrupts held off): one period of the slowest timer rate.
static constexpr machine_time longest_idle_units = 65536 * units_per_timer_clock;

// Real time: how far the foreground's time may fall behind the host's clock before it is
// dragged along (a stall of the host, or a program that polls without ever waiting).
static constexpr machine_time longest_lag_units = units_per_second / 10;

machine_time machine_clock_base() {
    return power_on_base_units;
}

static machine_time host_now() {
    return wiring_in_use.clock.now() - real_base_units;
}

// The foreground's time. In virtual time it jumps from one event to the next. In real time it
// is the program's schedule: the moment the last wait was meant to end (the timer deadline,
// the transmitter freeing), the host's clock only when that is earlier (input ended the wait)
// or when the schedule lags by more than longest_lag_units. So a late wake-up shifts nothing:
// interrupts are delivered in the same order at the same deadlines as in virtual time, and
// what the foreground writes then keeps the line's and the timer's own timing.
static machine_time foreground_now() {
    if (!wiring_in_use.virtual_time) {
        const machine_time host = host_now();
        if (host > machine_foreground_units + longest_lag_units)
            machine_foreground_units = host - longest_lag_units;
    }
    return machine_foreground_units;
}

// The foreground's wait for t has ended; in real time, not past the host's clock.
static void foreground_reaches(machine_time t) {
    if (!wiring_in_use.virtual_time) t = std::min(t, host_now());
    machine_foreground_units = std::max(machine_foreground_units, t);
}

void machine_catch_up() {
    if (powered_on && !wiring_in_use.virtual_time) foreground_reaches(host_now());
}

machine_time machine_now() {
    if (!powered_on) return 0;
    if (in_interrupt) return interrupt_time_units;
    return foreground_now();
}

const machine_wiring& machine_config() {
    return wiring_in_use;
}

machine_time machine_next_deadline() {
    return pit_next_deadline();
}

static void deliver_due_interrupts() {
    while (machine_interrupt_flag && !in_interrupt && pic_irq0_ready()) {
        const machine_time deadline = pit_next_deadline();
        if (deadline > foreground_now() || deadline >= machine_hold_from_units) break;
        pit_deadline_passed();
        pic_irq0_delivered();
        // The processor clears IF on entry; IRET restores the flags pushed, so IF is set again
        // on return whatever the handler did.
        in_interrupt = true;
        safe_points_changed();
        interrupt_time_units = deadline;
        machine_interrupt_flag = false;
        if (vectors[8]) vectors[8]();
        machine_interrupt_flag = true;
        safe_points_look_again();
        in_interrupt = false;
        safe_points_changed();
        // The handler may have waited.
        machine_foreground_units = std::max(machine_foreground_units, interrupt_time_units);
    }
}

[[gnu::noinline]] static void deliver_and_hand_over() {
    deliver_due_interrupts();
    const machine_time now = foreground_now();
    // A byte whose start the host's clock has passed goes at once, however late the program.
    uart_flush(wiring_in_use.virtual_time ? now : std::max(now, host_now()));
    if (!machine_running_ahead_now) video_refresh(now);
}

machine_time machine_quiet_until_units = 0;

// A safe point while the machine runs and no handler does. Virtual time first looks whether
// anything is due: no byte to hand over, no screen to show, no interrupt that can be delivered
// until the earliest of their moments, which is then quiet.
void machine_safe_point_work() {
    if (machine_virtual_time) {
        machine_time quiet = std::min(
            uart_flush_due_units, machine_running_ahead_now ? pit_halted : video_next_look_units);
        if (machine_interrupt_flag && pic_irq0_open && pit_deadline_units < machine_hold_from_units)
            quiet = std::min(quiet, pit_deadline_units);
        if (machine_foreground_units < quiet) {
            machine_quiet_until_units = quiet;
            return;
        }
    }
    deliver_and_hand_over();
}

void machine_request_stop(int status) {
    requested_stop_status = status;
}

void machine_report(machine_event event, int status, const std::string& detail) {
    const machine_reporter& reporter = wiring_in_use.reporter;
    if (reporter.report) reporter.report(reporter.self, event, status, detail);
}

void machine_take_stop_request() {
    if (requested_stop_status < 0 || in_interrupt || !machine_interrupt_flag) return;
    const int status = requested_stop_status;
    requested_stop_status = -1; // taken once: the host's exit path may wait here again
    machine_report(machine_event::stop_requested, status, {});
}

// Virtual time that reaches the wiring's limit is reported once.
[[gnu::always_inline]] static inline void check_time_limit(machine_time t) {
    const machine_time limit = wiring_in_use.time_limit_units;
    if (!wiring_in_use.virtual_time || limit == 0 || t < limit) return;
    wiring_in_use.time_limit_units = 0;
    machine_report(machine_event::time_limit, 0, {});
}

// Moves time on to t: virtual time jumps, real time sleeps (possibly less, on input; at once
// when the host's clock has passed t).
[[gnu::always_inline]] static inline void pass_time_to(machine_time t) {
    if (wiring_in_use.virtual_time) {
        if (in_interrupt)
            interrupt_time_units = std::max(interrupt_time_units, t);
        else
            machine_foreground_units = std::max(machine_foreground_units, t);
    } else {
        wiring_in_use.clock.sleep_until(t + real_base_units);
        // A handler's time is its deadline, but one that waits sees the host's clock move.
        if (in_interrupt)
            interrupt_time_units = std::max(interrupt_time_units, std::min(t, host_now()));
        else
            foreground_reaches(t);
    }
}

// The moment of the next timer interrupt that can be delivered or of the next byte's start on
// a serial line, or t if earlier. With the timer halted or its interrupt held off, time still
// moves, by at most one slow period.
[[gnu::always_inline]] static inline machine_time next_event_before(machine_time t) {
    const machine_time now = foreground_now();
    // In real time a byte is handed over when its start comes; in virtual time a backend gets
    // each byte with its start, so time need not stop there.
    const machine_time line =
        shut_down || wiring_in_use.virtual_time ? uart_idle : uart_next_start();
    if (line != uart_idle) t = std::min(t, std::max(line, now));
    const machine_time deadline = pit_next_deadline();
    const bool deliverable = machine_interrupt_flag && !in_interrupt && pic_irq0_ready() &&
                             deadline < machine_hold_from_units;
    if (deadline != pit_halted && deadline > now) return std::min(t, deadline);
    if (deliverable && deadline <= now) return now; // due this moment: the safe point takes it
    return std::min(t, now + longest_idle_units);
}

[[gnu::noinline]] static void wait_in_steps(machine_time t) {
    if (in_interrupt) {
        // A handler that waits: its own time moves, nothing else is delivered meanwhile.
        while (machine_now() < t) pass_time_to(t);
        return;
    }
    while (foreground_now() < t) {
        machine_take_stop_request();
        const machine_time next = next_event_before(t);
        check_time_limit(next);
        pass_time_to(next);
        machine_safe_point();
    }
}

void machine_wait_until(machine_time t) {
    machine_safe_point();
    if (!powered_on) return;
    if (wiring_in_use.virtual_time && !in_interrupt) {
        // The steps in one, when they would take one: nothing falls due before t (the usual
        // wait for the transmitter).
        const machine_time now = machine_foreground_units;
        const machine_time deadline = pit_next_deadline();
        const machine_time limit = wiring_in_use.time_limit_units;
        const bool deliverable =
            machine_interrupt_flag && pic_irq0_ready() && deadline < machine_hold_from_units;
        if (now < t && t - now <= longest_idle_units && requested_stop_status < 0 &&
            (deadline > t || (deadline <= now && !deliverable)) && (limit == 0 || t < limit)) {
            machine_foreground_units = t;
            machine_safe_point();
            return;
        }
    }
    wait_in_steps(t);
}

void machine_idle_until(machine_time t) {
    machine_safe_point();
    if (!powered_on) return;
    if (in_interrupt) {
        pass_time_to(std::min(t, machine_now() + longest_idle_units));
        return;
    }
    machine_take_stop_request();
    const machine_time next = next_event_before(t);
    check_time_limit(next);
    pass_time_to(next);
    machine_safe_point();
}

// The processor as at power-on, at time t: IF set, no handler running, the BIOS's timer
// vector alone; no safe points until the devices have powered on too.
static void reset_processor(machine_time t) {
    machine_interrupt_flag = true;
    safe_points_look_again();
    in_interrupt = false;
    interrupt_time_units = t;
    std::fill(std::begin(vectors), std::end(vectors), nullptr);
    vectors[8] = bios_clock_handler;
    shut_down = true;
    safe_points_changed();
}

void machine_start(const machine_wiring& wiring) {
    wiring_in_use = wiring;
    machine_virtual_time = wiring.virtual_time;
    safe_points_look_again();
    machine_foreground_units = 0;
    real_base_units = wiring.virtual_time ? 0 : wiring.clock.now();
    power_on_base_units = real_base_units;
    machine_line_shift_units = 0;
    machine_running_ahead_now = machine_ahead_from_real_time = false;
    machine_hold_from_units = ~machine_time{0};
    powered_on = true;
    reset_processor(0);
    pit_reset();
    pic_reset();
    bios_reset();
    uart_reset(wiring_in_use.com);
    video_reset();
    keyboard_reset(wiring_in_use);
    dos_files_reset();
    shut_down = false;
    safe_points_changed();
}

void machine_restart() {
    if (!powered_on || shut_down) return;
    const machine_time now = foreground_now();
    reset_processor(now);
    uart_restart();
    pit_restart(now);
    pic_reset();
    bios_reset();
    video_reset();
    keyboard_restart();
    dos_files_reset();
    shut_down = false;
    safe_points_changed();
}

void machine_run_ahead(machine_time hold_from_units) {
    if (!powered_on || shut_down) return;
    if (!machine_running_ahead_now) {
        machine_running_ahead_now = true;
        if (!wiring_in_use.virtual_time) {
            // What real time queued goes to the backends now; from here on nothing waits.
            uart_hand_over_all();
            machine_ahead_from_real_time = true;
            wiring_in_use.virtual_time = machine_virtual_time = true;
        }
    }
    machine_hold_from_units = hold_from_units;
    safe_points_look_again();
}

void machine_run_ahead_end(machine_time line_units) {
    if (!machine_running_ahead_now) return;
    machine_running_ahead_now = false;
    machine_hold_from_units = ~machine_time{0};
    const machine_time now = machine_foreground_units;
    const machine_time shift_before = machine_line_shift_units;
    machine_line_shift_units = line_units - now;
    if (machine_ahead_from_real_time) {
        machine_ahead_from_real_time = false;
        wiring_in_use.virtual_time = machine_virtual_time = false;
        real_base_units = power_on_base_units + machine_line_shift_units;
    }
    // The script's waits go on in the lines' time: the run ahead took none of it.
    const machine_time delta = shift_before - machine_line_shift_units;
    keyboard_time_moved(delta);
    // So does a time limit.
    machine_time& limit = wiring_in_use.time_limit_units;
    if (limit != 0)
        limit = static_cast<int64_t>(delta) < 0 && limit + delta > limit ? 1 : limit + delta;
    safe_points_look_again();
}

bool machine_running_ahead() {
    return machine_running_ahead_now;
}

machine_time machine_line_now() {
    if (!powered_on) return 0;
    // Running ahead of a real-time clock, machine time is no moment of the host's.
    if (machine_ahead_from_real_time) return wiring_in_use.clock.now() - power_on_base_units;
    return machine_now() + machine_line_shift_units;
}

void machine_set_timer_gate(bool high) {
    if (!powered_on) return;
    // The edge comes from the host, now: a foreground that lags the host's clock (the process
    // was stopped) would otherwise deliver the lag's ticks at once.
    if (high) machine_catch_up();
    pit_set_gate(high);
    bios_rtc_stand(!high);
}

bool machine_line_idle(int port, machine_time* free_units) {
    return uart_idle_line(port, free_units);
}

void machine_close_backends() {
    if (!powered_on || shut_down) return;
    shut_down = true;
    safe_points_changed();
    uart_shutdown();
}

void machine_leave_graphics() {
    if (!powered_on) return;
    video_shutdown();
}

void machine_shutdown() {
    machine_close_backends();
    machine_leave_graphics();
}

void outportb(uint16_t port, uint8_t value) {
    machine_safe_point();
    if (port >= 0x40 && port <= 0x43)
        pit_write(port, value);
    else if (port == 0x20 || port == 0x21) {
        pic_write(port, value);
        machine_safe_point(); // an end of interrupt or an opened mask lets a waiting one in
    } else {
        uart_write(port, value); // nothing when no UART answers at the port
    }
}

uint8_t inportb(uint16_t port) {
    machine_safe_point();
    if (port >= 0x40 && port <= 0x43) return pit_read(port);
    if (port == 0x20 || port == 0x21) return pic_read(port);
    return uart_read(port); // 0xFF where no UART answers either: the bus floats high
}

void disable() {
    machine_safe_point();
    machine_interrupt_flag = false;
}

void enable() {
    machine_interrupt_flag = true;
    safe_points_look_again();
    machine_safe_point();
}

void cpu_relax() {
    // The program waits on the clock itself (the stop's wait for a tick): nothing is held then.
    machine_hold_from_units = ~machine_time{0};
    machine_idle_until(~machine_time{0});
}

void call_interrupt_handler(interrupt_handler handler) {
    machine_safe_point();
    if (!handler) return;
    const bool pushed_flag = machine_interrupt_flag;
    handler();
    machine_interrupt_flag = pushed_flag; // IRET pops the flags PUSHF saved
    safe_points_look_again();
}

interrupt_handler dos_get_vector(uint8_t number) {
    machine_safe_point();
    return vectors[number];
}

void dos_set_vector(uint8_t number, interrupt_handler handler) {
    machine_safe_point();
    vectors[number] = handler;
}
