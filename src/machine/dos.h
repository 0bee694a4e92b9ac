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

// File services for the program's song file: read-only, binary.
int16_t dos_open_file(const char* name, uint16_t* handle);            // AH=3Dh: 0 or an error
int32_t dos_read_file(uint16_t handle, uint8_t* into, int32_t count); // AH=3Fh: bytes read
int32_t dos_file_length(uint16_t handle);                             // AH=42h to the end
void dos_close_file(uint16_t handle);                                 // AH=3Eh
constexpr int16_t dos_error_file_not_found = 2;
constexpr int16_t dos_error_access_denied = 5;

// AH=4Ch: ends the program with this status.
[[noreturn]] void dos_terminate(uint8_t status);
