// The PC's I/O port space: every access is dispatched to the emulated device at that port.
#pragma once
#include <cstdint>

void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);
