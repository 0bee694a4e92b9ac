// The tempo timer: channel 0 of the interval timer programmed to interrupt once per effective
// song tick, its interrupt handler that counts and chains to the system clock, and the clock
// services read from the real-time clock.
#include "pc/tempo_timer.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "pc/tempo_speed.h"
#include "sequencer/timer_counters.h"
#include "song/time_base.h"
#include <cstdint>

int16_t tempo_bpm = 120;
int16_t speed_per_mille = 1000;
uint16_t timer_divisor = 0;
uint16_t chain_reload = 0;
uint16_t chain_countdown = 0;
interrupt_handler saved_timer_vector = nullptr;

static constexpr int32_t timer_clocks_per_minute = 71590875; // 60 x 1 193 181.25
static constexpr uint8_t timer_control_rate = 0x34; // counter 0, low then high, mode 2, binary
static constexpr uint8_t end_of_interrupt = 0x20;

static void program_timer(uint16_t count) {
    outportb(0x43, timer_control_rate);
    outportb(0x40, static_cast<uint8_t>(count));
    outportb(0x40, static_cast<uint8_t>(count >> 8));
}

void set_tempo_timer(int16_t bpm) {
    tempo_bpm = bpm;
    // A tempo or time base below 1 would divide by zero or go negative: take 1. A quotient
    // beyond 16 bits programs the slowest count that fits; one below 1, the fastest. The speed
    // scales the rate; at 1000 per mille the one quotient is the song's own, whole number for
    // whole number.
    const int64_t beats = bpm < 1 ? 1 : bpm;
    const int64_t time_base = effective_time_base < 1 ? 1 : effective_time_base;
    const int64_t speed = speed_per_mille < 1 ? 1000 : speed_per_mille;
    int64_t q = int64_t{timer_clocks_per_minute} * 1000 / (beats * time_base * speed);
    if (q > 65535) q = 65535;
    if (q < 1) q = 1;
    timer_divisor = static_cast<uint16_t>(q);
    const uint32_t c = 65536u / timer_divisor;
    chain_reload = static_cast<uint16_t>(c);
    chain_countdown = static_cast<uint16_t>(c);
    program_timer(timer_divisor);
}

void timer_isr() {
    program_timer(timer_divisor);
    // Held at its largest value rather than wrapped negative, which would freeze the song for
    // as long again; only this handler adds, so the test holds until the add.
    if (pending_ticks < INT16_MAX) pending_ticks.fetch_add(1);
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
