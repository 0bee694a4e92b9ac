// The host's requests, noted in the console's own flags, which the console loop and the
// dialogs' key wait look at where they ask for a key.
#include "shell/control.h"
#include "console/channel_strips.h"
#include "console/console_loop.h"
#include "pc/tempo_speed.h"
#include "sequencer/listener_changes.h"
#include "sequencer/start_messages.h"
#include "sequencer/transpose.h"
#include "song/song_store.h"

// Each request only writes globals that other code reads later, so none of them sends MIDI or
// starts or stops the song itself. Speed and volume also raise a changed flag; transpose needs
// none, as transposed_key reads it for each note. Out-of-range settings are brought into range
// here.
void control_end_run() {
    end_asked = 1;
}

void control_start_playback() {
    start_asked = 1;
}

bool control_end_asked() {
    return end_asked != 0;
}

uint16_t control_muted_channels() {
    uint16_t muted = 0;
    // Bit n stands for strip n: strips 0 and 9 disabled give 0x0201.
    for (int n = 0; n < 16; ++n)
        if (!channel_strips[n].enabled) muted |= uint16_t(1u << n);
    return muted;
}

void control_mute_channels(uint16_t channels) {
    mute_asked = channels;
}

void control_set_image_size(int32_t bytes) {
    if (bytes < song_piece_size) bytes = song_piece_size;
    // Adding one less than a piece rounds up: 20000 bytes make 2 pieces, 32768 bytes.
    const int64_t pieces = (int64_t{bytes} + song_piece_size - 1) / song_piece_size;
    song_image_size = static_cast<int32_t>(pieces * song_piece_size);
}

void control_set_speed(int16_t per_mille) {
    speed_per_mille = per_mille < 250 ? 250 : per_mille > 4000 ? 4000 : per_mille;
    speed_changed = 1;
}

void control_set_transpose(int8_t semitones) {
    transpose_semitones = semitones < -24 ? -24 : semitones > 24 ? 24 : semitones;
}

void control_set_master_volume(int16_t percent) {
    // Every negative percent becomes -1, for which send_master_volume sends nothing.
    master_volume_percent = percent < 0 ? -1 : percent > 100 ? 100 : percent;
    volume_changed = 1;
}

void control_set_reset(uint8_t kind, uint32_t wait_us) {
    start_reset_kind = kind <= start_reset_xg ? kind : start_reset_none;
    start_reset_wait_us = wait_us;
}
