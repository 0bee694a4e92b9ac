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

// Handles: 0 is standard input and 1 standard output, the console the host wires; a file
// opened by AH=3Dh gets one from 5, read-only and binary.
constexpr uint16_t dos_standard_input = 0;
constexpr uint16_t dos_standard_output = 1;
int16_t dos_open_file(const char* name, uint16_t* handle); // AH=3Dh: 0 or an error
// AH=3Fh: the bytes read; 0 at the end of input, or from a handle that cannot be read.
int32_t dos_read_handle(uint16_t handle, void* into, int32_t count);
// AH=40h: the bytes written; 0 to a handle that cannot be written.
int32_t dos_write_handle(uint16_t handle, const void* from, int32_t count);
int32_t dos_file_length(uint16_t handle); // AH=42h to the end
void dos_close_file(uint16_t handle);     // AH=3Eh
constexpr int16_t dos_error_file_not_found = 2;
constexpr int16_t dos_error_access_denied = 5;

// AH=4Ch: ends the program with this status.
[[noreturn]] void dos_terminate(uint8_t status);
