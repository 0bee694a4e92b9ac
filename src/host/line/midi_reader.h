// The MIDI byte reader: turns the bytes of a serial line into whole messages the way an
// instrument's input does (running status, system exclusive, real-time bytes anywhere).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One whole message. Channel and system common messages carry up to two data bytes; a system
// exclusive message (status 0xF0) carries the bytes between 0xF0 and 0xF7 in `sysex`.
struct midi_message {
    uint8_t status = 0;
    uint8_t data[2] = {0, 0};
    uint8_t data_count = 0;
    const uint8_t* sysex = nullptr; // valid until the next byte is read
    size_t sysex_length = 0;
};

struct midi_reader {
    uint8_t status = 0; // the message being read, or the running status; 0 for none
    uint8_t needed = 0; // data bytes the status takes
    uint8_t have = 0;   // data bytes read so far
    uint8_t data[2] = {0, 0};
    bool in_sysex = false;
    std::vector<uint8_t> sysex;
};

// Reads one line byte; true when it completes a message, which is then in `message`. A
// real-time byte (0xF8 to 0xFF) is a message of its own at once and leaves the message in
// progress as it was. Data bytes without a status are dropped, as is a system exclusive
// message cut short by another status byte.
bool midi_read_byte(midi_reader& reader, uint8_t value, midi_message& message);
