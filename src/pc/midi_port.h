// The serial MIDI port as playback drives it: opened at 38400 bit/s, closed back to 2400, and
// one byte at a time with running status.
#pragma once
#include <cstdint>

void uart_open();
void uart_close();
void midi_out(uint8_t b);
