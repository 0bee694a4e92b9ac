// 8250 UARTs. // Placeholder so the tree links; its owner replaces it.
#include "machine/core.h"
void uart_reset(const serial_backend*) {}
bool uart_port(uint16_t port) { return (port & 0xFFF8) == 0x3F8 || (port & 0xFFF8) == 0x2F8; }
void uart_write(uint16_t, uint8_t) {}
uint8_t uart_read(uint16_t) { return 0x60; }
void uart_flush(machine_time) {}
void uart_shutdown() {}
