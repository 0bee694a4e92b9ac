// The listener's transpose: the keys of Note Off, Note On and Polyphonic Key Pressure move by
// transpose_semitones on every channel but the rhythm parts (channel 10, and a channel that a
// GS message makes one). A key moved outside 0-127 is not sent, nor its Note Off. A sounding
// note keeps the key it went out with, so a change while it sounds never leaves it hanging.
#pragma once
#include <cstdint>

extern int8_t transpose_semitones; // -24 to 24
extern uint8_t rhythm_part[16];    // 1: the channel plays a rhythm part

// By channel and the song's key: the key a sounding note was sent with, plus 1; or one of these.
constexpr uint8_t key_silent = 0;     // no note of this key sounds
constexpr uint8_t key_dropped = 0xFF; // its note was moved out of range and not sent
extern uint8_t sounding_key[16][128];

// No note sounds and channel 10 is the one rhythm part, as after the instrument's reset.
void reset_transpose_state();
// The key to send for a channel message of kind 0x80, 0x90 or 0xA0 with the song's `key`, or
// -1 to send nothing; a Note On or Note Off is noted.
int16_t transposed_key(uint8_t status, uint8_t key, uint8_t velocity);
// A system exclusive message's data after F0 (through F7): a GS part's rhythm mode, or a GM, GS
// or XG reset that makes channel 10 the one rhythm part again; true for a reset.
bool note_rhythm_parts(const uint8_t* data, int32_t count);
