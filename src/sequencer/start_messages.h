// What the listener asked to go to the instrument besides the song: a reset before each start,
// with its wait, and the Master Volume before the song's first byte and at each change. Both
// go out through midi_out, so the line's running status stays right.
#pragma once
#include <cstdint>

// The reset before each start: 0 none, 1 GM System On, 2 the GS reset, 3 XG System On.
constexpr uint8_t start_reset_none = 0;
constexpr uint8_t start_reset_gm = 1;
constexpr uint8_t start_reset_gs = 2;
constexpr uint8_t start_reset_xg = 3;
extern uint8_t start_reset_kind;
extern uint32_t start_reset_wait_us; // the wait after it, before the song's first byte

// The bytes of a reset kind (none: no bytes), F0 to F7.
struct reset_bytes {
    const uint8_t* bytes;
    int16_t count;
};
reset_bytes start_reset_bytes(uint8_t kind);

// Sends the reset asked for and waits its wait; nothing without one.
void send_start_reset();

// The Master Volume in percent, 0 to 100; -1: none is sent.
extern int16_t master_volume_percent;
// Sends the universal Master Volume for master_volume_percent, unless it is -1.
void send_master_volume();
