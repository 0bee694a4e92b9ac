// One byte's frame on a serial line, in half bit times.
#pragma once
#include <cstdint>

// The bits of one byte on the line, doubled (a 5-bit word with two stop bits has one and a
// half): start bit, data bits, parity bit, stop bits.
inline uint32_t frame_half_bits(uint32_t data_bits, bool parity, uint32_t stop_bits) {
    const uint32_t stop_half_bits = stop_bits == 2 ? (data_bits == 5 ? 3 : 4) : 2;
    return 2 * (1 + data_bits + (parity ? 1 : 0)) + stop_half_bits;
}
