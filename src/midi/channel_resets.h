// The reset messages of a stop, the one table of them: on each of the 16 channels, in order,
// All Sound Off, Reset All Controllers and All Notes Off, three control changes of value 0,
// the second and third under the first one's running status. The host sends the same bytes to
// a device that takes bytes again after a stall, and at a stalled close.
#pragma once
#include "midi/midi_messages.h"
#include <array>
#include <cstdint>

// One channel's seven bytes, for channel 0: the channel is added to the status byte.
constexpr uint8_t channel_reset_bytes[7] = {midi_control_change,
                                            cc_all_sound_off,
                                            0x00,
                                            cc_reset_all_controllers,
                                            0x00,
                                            cc_all_notes_off,
                                            0x00};
constexpr int reset_channels = 16;

// All 112 bytes, channel 0 first.
constexpr std::array<uint8_t, reset_channels* 7> reset_messages = [] {
    std::array<uint8_t, reset_channels * 7> bytes{};
    for (int channel = 0; channel < reset_channels; ++channel)
        for (int i = 0; i < 7; ++i)
            bytes[channel * 7 + i] =
                static_cast<uint8_t>(channel_reset_bytes[i] + (i == 0 ? channel : 0));
    return bytes;
}();
