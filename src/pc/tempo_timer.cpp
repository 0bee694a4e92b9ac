// The tempo timer: channel 0 of the interval timer programmed to interrupt once per effective
// song tick, its interrupt handler that counts and chains to the system clock, and the clock
// services read from the real-time clock.
#include "pc/tempo_timer.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "pc/tempo_speed.h"
#include "pc/timer_count.h"
#include "sequencer/timer_counters.h"
#include "song/time_base.h"
#include <cstdint>

static constexpr uint8_t timer_control_rate = 0x34; // counter 0, low then high, mode 2, binary
static constexpr uint8_t end_of_interrupt = 0x20;

static void program_timer(uint16_t count) {
    outportb(0x43, timer_control_rate);
    outportb(0x40, static_cast<uint8_t>(count));
    outportb(0x40, static_cast<uint8_t>(count >> 8));
}

void set_tempo_timer(int16_t bpm) {
    tempo_bpm = bpm;
    const tick_period period = tick_period_for(bpm, effective_time_base, speed_per_mille);
    timer_divisor = period.count;
    interrupts_per_tick = period.interrupts;
    interrupts_counted = 0;
    const uint32_t c = 65536u / timer_divisor;
    chain_reload = static_cast<uint16_t>(c);
    chain_countdown = static_cast<uint16_t>(c);
    program_timer(timer_divisor);
}

void timer_isr() {
    program_timer(timer_divisor);
    // Held at its largest value rather than wrapped negative, which would freeze the song for
    // as long again; only this handler adds, so the test holds until the add.
    if (++interrupts_counted >= interrupts_per_tick) {
        interrupts_counted = 0;
        if (pending_ticks < INT16_MAX) pending_ticks.fetch_add(1);
    }
    if (--chain_countdown == 0) {
        ui_ticks.fetch_add(1);
        chain_countdown = chain_reload;
        call_interrupt_handler(saved_timer_vector); // it sends its own end of interrupt
    } else {
        outportb(0x20, end_of_interrupt);
    }
    enable();
}

void install_timer() {
    disable();
    saved_timer_vector = dos_get_vector(0x08);
    dos_set_vector(0x08, timer_isr);
    set_tempo_timer(60);
    enable();
}

void remove_timer() {
    disable();
    program_timer(0xFFFF);
    dos_set_vector(0x08, saved_timer_vector);
    enable();
}

uint8_t bcd_value(uint8_t b) {
    return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F));
}

uint32_t rtc_seconds() {
    const rtc_reading clock = bios_read_rtc();
    enable();
    return bcd_value(clock.seconds) + 60u * bcd_value(clock.minutes) +
           3600u * bcd_value(clock.hours);
}

void sync_dos_clock() {
    const rtc_reading clock = bios_read_rtc();
    const uint8_t minute = bcd_value(clock.minutes);
    const uint8_t hour = bcd_value(clock.hours);
    const uint8_t hundredths = 0;
    const uint8_t second = bcd_value(clock.seconds);
    dos_set_time(hour, minute, second, hundredths);
}
