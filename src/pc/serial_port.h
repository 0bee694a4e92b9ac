// The serial MIDI port: an 8250 at 38400 bit/s 8N1, polled, with running status.
#pragma once
#include "pc/midi_port.h"
#include <cstdint>

extern uint16_t configured_port;
extern uint16_t uart_base;
extern uint8_t last_status_sent;
