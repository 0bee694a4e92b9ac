// The MS-DOS services the program uses (INT 21h).
#pragma once
#include "machine/cpu.h"
#include <cstdint>

interrupt_handler dos_get_vector(uint8_t number);               // AH=35h
void dos_set_vector(uint8_t number, interrupt_handler handler); // AH=25h
void dos_set_time(uint8_t hour, uint8_t minute, uint8_t second, // AH=2Dh
                  uint8_t hundredths);

struct dos_time_of_day {
    uint8_t hour, minute, second, hundredths;
};
dos_time_of_day dos_get_time(); // AH=2Ch
