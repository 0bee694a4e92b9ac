// The PC BIOS services the program uses: keyboard (INT 16h), real-time clock (INT 1Ah),
// system service (INT 15h), video mode (INT 10h), and the tick count the clock handler keeps.
#pragma once
#include <cstdint>

// INT 16h AH=01h: true (zero flag clear) when a key is waiting; the key stays in the buffer.
// Interrupts are enabled on return.
bool bios_key_check();
// INT 16h AH=00h: removes the next key and returns its code (scan code high, character low);
// waits for one when the buffer is empty. Interrupts are enabled on return.
uint16_t bios_key_read();

// INT 1Ah AH=02h: the real-time clock, each field two packed-BCD digits (CH, CL, DH).
struct rtc_reading {
    uint8_t hours, minutes, seconds;
};
rtc_reading bios_read_rtc();

// INT 15h AH=4Eh with AL as given: accepted, does nothing on this machine.
void bios_system_service_4e(uint8_t al);

// INT 15h AH=86h: waits CX:DX microseconds (virtual time jumps, real time sleeps); timer
// interrupts are delivered meanwhile at their own moments.
void bios_wait_us(uint16_t cx, uint16_t dx);

// INT 10h AH=00h: set the video mode (3: 80x25 text, 6: 640x200 two colours).
void bios_set_video_mode(uint8_t mode);
uint8_t bios_video_mode();

// The tick count at 0040:006Ch, advanced by the BIOS clock handler on INT 08h.
uint32_t bios_tick_count();

// The BIOS's own INT 08h handler: advances the tick count (and the DOS time of day with it)
// and sends the interrupt controller its end of interrupt.
void bios_clock_handler();
