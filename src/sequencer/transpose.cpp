// The listener's transpose: each sounding note's key is kept by channel and the song's key, and
// the rhythm parts from the GS messages that set them.
#include "sequencer/transpose.h"
#include "midi/midi_messages.h"
#include <cstring>

constexpr int rhythm_channel = 9; // channel 10

// Channel 10 the one rhythm part, as after the instrument's reset.
static void reset_rhythm_parts() {
    std::memset(rhythm_part, 0, sizeof rhythm_part);
    rhythm_part[rhythm_channel] = 1;
}

void reset_transpose_state() {
    std::memset(sounding_key, key_silent, sizeof sounding_key);
    reset_rhythm_parts();
}

int16_t transposed_key(uint8_t status, uint8_t key, uint8_t velocity) {
    const uint8_t channel = midi_channel(status);
    const uint8_t kind = midi_kind(status);
    const bool note_on = kind == midi_note_on && velocity != 0;
    const bool note_off = kind == midi_note_off || (kind == midi_note_on && velocity == 0);
    uint8_t& sounding = sounding_key[channel][key];
    if (sounding != key_silent) {
        // The note sounds: it goes on, and ends, with the key it was started with.
        const int16_t sent = sounding == key_dropped ? -1 : sounding - 1;
        if (note_off) sounding = key_silent;
        return sent;
    }
    const int moved = key + (rhythm_part[channel] ? 0 : transpose_semitones);
    const int16_t sent = moved < 0 || moved > 127 ? -1 : static_cast<int16_t>(moved);
    if (note_on) sounding = sent < 0 ? key_dropped : static_cast<uint8_t>(sent + 1);
    return sent;
}

bool note_rhythm_parts(const uint8_t* data, int32_t count) {
    if (is_standard_reset(data, static_cast<size_t>(count))) {
        reset_rhythm_parts();
        return true;
    }
    // F0 41 dd 42 12 40 1x 15 vv ss F7: "use for rhythm part" of part x, whichever device;
    // x = 0 is part 10, 1 to 9 parts 1 to 9, A to F parts 11 to 16; vv 0 off, 1 or 2 a map.
    if (count != 10 || data[0] != 0x41 || data[2] != 0x42 || data[3] != 0x12 || data[4] != 0x40 ||
        (data[5] & 0xF0) != 0x10 || data[6] != 0x15 || data[9] != 0xF7)
        return false;
    const int part = data[5] & 0x0F;
    const int channel = part == 0 ? rhythm_channel : part <= 9 ? part - 1 : part;
    rhythm_part[channel] = data[7] != 0;
    return false;
}
