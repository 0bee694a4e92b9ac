// BIOS and DOS services: the clock handler on INT 08h and its tick count, the real-time clock,
// the DOS time of day kept by the tick count, and the INT 15h AH=4Eh and AH=86h services.
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/dos.h"
#include "machine/ports.h"

static constexpr uint32_t ticks_per_day = 0x1800B0;
static constexpr uint64_t hundredths_per_day = 8640000;

static uint32_t tick_count = 0;       // 0040:006Ch
static uint8_t midnight_flag = 0;     // 0040:0070h
static uint8_t hundredths_adjust = 0; // what the last set time lay past its tick

// The time the real-time clock has stood since the BIOS set its tick count: whole while the
// timer's gate was low, and from `rtc_stood_since_units` while it is low now.
static machine_time rtc_stood_units = 0;
static machine_time rtc_stood_since_units = 0;
static bool rtc_standing = false;

void bios_rtc_stand(bool standing) {
    if (standing == rtc_standing) return;
    const machine_time now = machine_now();
    if (standing)
        rtc_stood_since_units = now;
    else
        rtc_stood_units += now - rtc_stood_since_units;
    rtc_standing = standing;
}

// The real-time clock in seconds since midnight: the host's local time, or in virtual time
// the start setting plus the whole seconds the machine has run; either less the time it stood.
static uint32_t rtc_now_seconds() {
    const machine_wiring& wiring = machine_config();
    const machine_time stood =
        rtc_stood_units + (rtc_standing ? machine_now() - rtc_stood_since_units : 0);
    if (!wiring.virtual_time || machine_ahead_from_real_time) {
        const int64_t seconds = int64_t(wiring.clock.local_seconds() % 86400) -
                                int64_t(stood / units_per_second % 86400);
        return static_cast<uint32_t>(seconds < 0 ? seconds + 86400 : seconds);
    }
    return static_cast<uint32_t>(
        (wiring.rtc_start_seconds + (machine_now() - stood) / units_per_second) % 86400);
}

static uint32_t ticks_at_hundredths(uint64_t hundredths) {
    return static_cast<uint32_t>(hundredths * ticks_per_day / hundredths_per_day);
}

static uint64_t hundredths_at_ticks(uint32_t ticks) {
    return static_cast<uint64_t>(ticks) * hundredths_per_day / ticks_per_day;
}

// The tick count for a time of day, and what that time lies past the tick.
static void set_time_of_day(uint64_t hundredths) {
    tick_count = ticks_at_hundredths(hundredths);
    hundredths_adjust = static_cast<uint8_t>(hundredths - hundredths_at_ticks(tick_count));
    midnight_flag = 0;
}

void bios_reset() {
    rtc_stood_units = 0;
    rtc_stood_since_units = machine_now();
    set_time_of_day(static_cast<uint64_t>(rtc_now_seconds()) * 100);
}

static uint8_t to_bcd(uint32_t value) {
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

rtc_reading bios_read_rtc() {
    machine_safe_point();
    const uint32_t seconds = rtc_now_seconds();
    return {to_bcd(seconds / 3600), to_bcd(seconds / 60 % 60), to_bcd(seconds % 60)};
}

void bios_system_service_4e(uint8_t) {
    machine_safe_point();
}

void bios_wait_us(uint16_t cx, uint16_t dx) {
    machine_safe_point();
    const machine_time wait_us = machine_time{cx} << 16 | dx;
    const machine_time wait_units =
        wait_us / 1000000 * units_per_second + wait_us % 1000000 * units_per_second / 1000000;
    machine_wait_until(machine_now() + wait_units);
}

uint32_t bios_tick_count() {
    machine_safe_point();
    return tick_count;
}

void bios_clock_handler() {
    if (++tick_count >= ticks_per_day) {
        tick_count = 0;
        midnight_flag = 1;
        hundredths_adjust = 0;
    }
    outportb(0x20, 0x20);
}

void dos_set_time(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths) {
    machine_safe_point();
    if (hour > 23 || minute > 59 || second > 59 || hundredths > 99) return; // AL=FFh, unchanged
    set_time_of_day(((hour * 60u + minute) * 60u + second) * 100u + hundredths);
}

dos_time_of_day dos_get_time() {
    machine_safe_point();
    uint64_t time = hundredths_at_ticks(tick_count) + hundredths_adjust;
    if (time >= hundredths_per_day) time = hundredths_per_day - 1;
    return {static_cast<uint8_t>(time / 360000), static_cast<uint8_t>(time / 6000 % 60),
            static_cast<uint8_t>(time / 100 % 60), static_cast<uint8_t>(time % 100)};
}
