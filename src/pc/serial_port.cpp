// The serial MIDI port. // Placeholder so the tree links; its owner replaces it.
#include "pc/serial_port.h"
uint16_t configured_port = 0x3F8;
uint16_t uart_base = 0;
uint8_t last_status_sent = 0;
void uart_open() {}
void uart_close() {}
void midi_out(uint8_t) {}
void midi_out_direct(uint8_t) {}
void tx_pump() {}
