// The state an instrument keeps of what it has been told, message by message: the last reset
// (GM, GS or XG) and the system exclusive messages since, and on each channel the bank and
// program, the RPN and NRPN values, the controllers, pitch bend and channel pressure. A seek
// folds what the song sends on its way into one, and then tells the instrument that state in
// as few bytes as say it exactly (the chase).
#pragma once
#include "host/line/midi_reader.h"
#include <cstdint>
#include <map>
#include <vector>

struct midi_channel_state {
    uint8_t cc[128];             // controllers, as after a reset where nothing was sent
    uint8_t program = 0;         // the last Program Change
    uint8_t program_bank[2]{};   // Bank Select MSB and LSB when it came
    uint16_t bend = 0x2000;      // 14 bits
    uint8_t pressure = 0;        // channel pressure
    uint8_t rpn[2]{0x7F, 0x7F};  // the RPN selected (CC101, CC100)
    uint8_t nrpn[2]{0x7F, 0x7F}; // the NRPN selected (CC99, CC98)
    bool data_to_nrpn = false;   // data entry goes to the NRPN, selected last
    // Values set by data entry: the parameter (MSB << 7 | LSB) to the value (MSB << 7 | LSB).
    std::map<uint16_t, uint16_t> rpn_values, nrpn_values;

    midi_channel_state();
    // Reset All Controllers: modulation, expression, the pedals, pitch bend, pressure and the
    // parameter selection back; volume, pan, effects, bank, program and parameter values stay.
    void reset_controllers();
};

struct midi_state {
    std::vector<uint8_t> reset;              // the last reset message, F0 to F7; none: empty
    std::vector<std::vector<uint8_t>> sysex; // other system exclusive since, F0 to F7, in order
    midi_channel_state channels[16];
    uint16_t channels_used = 0; // a channel message on the channel, one bit a channel
};

// One whole message (from midi_read_byte) into the state.
void midi_state_take(midi_state& state, const midi_message& message);

// What a seek tells an instrument whose state is `line` so that it holds `target`: every sound
// ended (All Sound Off, Reset All Controllers and All Notes Off on each channel used in either,
// as a stop does) and the target's reset, in `before_gap`; after the reset's gap (`gap`: there is
// a reset), its system exclusive messages and each channel's state where it differs from the
// instrument's then, in `after_gap`. With `notes_only`, only the ending of the sounds.
struct midi_chase {
    std::vector<uint8_t> before_gap;
    bool gap = false;
    std::vector<uint8_t> after_gap;
};
midi_chase midi_chase_between(const midi_state& line, const midi_state& target, bool notes_only);
