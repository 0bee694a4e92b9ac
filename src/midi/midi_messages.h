// MIDI as the line carries it: the status bytes, the controllers and the system exclusive
// messages that the program's stop, the pause, the built-in instrument and the seek's chase
// all speak. Below both the program and the host, so that each says a fact by the same name.
#pragma once
#include <cstddef>
#include <cstdint>

// Channel messages: the high nibble of the status byte; the low nibble is the channel.
constexpr uint8_t midi_note_off = 0x80;
constexpr uint8_t midi_note_on = 0x90;
constexpr uint8_t midi_poly_pressure = 0xA0;
constexpr uint8_t midi_control_change = 0xB0;
constexpr uint8_t midi_program_change = 0xC0;
constexpr uint8_t midi_channel_pressure = 0xD0;
constexpr uint8_t midi_pitch_bend = 0xE0;
// System messages.
constexpr uint8_t midi_sysex = 0xF0;
constexpr uint8_t midi_sysex_end = 0xF7;
constexpr uint8_t midi_meta = 0xFF; // in a file; a reset on the line

constexpr uint8_t midi_kind(uint8_t status) {
    return static_cast<uint8_t>(status & 0xF0);
}
constexpr uint8_t midi_channel(uint8_t status) {
    return static_cast<uint8_t>(status & 0x0F);
}
// Data bytes after a status byte: 1 for program change and channel pressure, 2 for the other
// channel messages; of the system common messages 2 for Song Position, 1 for the time code
// quarter frame and Song Select, and none for the rest.
constexpr int midi_data_bytes(uint8_t status) {
    if (status < 0xF0) {
        const uint8_t kind = midi_kind(status);
        return kind == midi_program_change || kind == midi_channel_pressure ? 1 : 2;
    }
    if (status == 0xF2) return 2;
    if (status == 0xF1 || status == 0xF3) return 1;
    return 0;
}

// Controllers.
constexpr uint8_t cc_bank_select = 0;
constexpr uint8_t cc_modulation = 1;
constexpr uint8_t cc_data_entry = 6;
constexpr uint8_t cc_volume = 7;
constexpr uint8_t cc_pan = 10;
constexpr uint8_t cc_expression = 11;
constexpr uint8_t cc_bank_select_lsb = 32;
constexpr uint8_t cc_data_entry_lsb = 38;
constexpr uint8_t cc_sustain = 64; // hold pedal
constexpr uint8_t cc_sostenuto = 66;
constexpr uint8_t cc_hold_2 = 69;
constexpr uint8_t cc_nrpn_lsb = 98;
constexpr uint8_t cc_nrpn_msb = 99;
constexpr uint8_t cc_rpn_lsb = 100;
constexpr uint8_t cc_rpn_msb = 101;
constexpr uint8_t cc_all_sound_off = 120;
constexpr uint8_t cc_reset_all_controllers = 121;
constexpr uint8_t cc_all_notes_off = 123;
// The pedals that hold notes after their Note Off.
constexpr uint8_t hold_pedals[] = {cc_sustain, cc_sostenuto, cc_hold_2};
// RPN/NRPN 127/127: no parameter selected, so a stray Data Entry changes nothing.
constexpr uint8_t rpn_null = 127;

// The resets of the three standards, whole.
constexpr uint8_t gm_system_on[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr uint8_t gs_reset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr uint8_t xg_system_on[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

// Whether the `count` bytes after an F0 (its F7 among them, or left out) are one of the three
// resets.
constexpr bool matches_sysex(const uint8_t* data, size_t count, const uint8_t* whole, size_t size) {
    if (count != size - 1 && count != size - 2) return false;
    for (size_t i = 0; i < count; ++i)
        if (data[i] != whole[i + 1]) return false;
    return true;
}
constexpr bool is_standard_reset(const uint8_t* data, size_t count) {
    return matches_sysex(data, count, gm_system_on, sizeof gm_system_on) ||
           matches_sysex(data, count, gs_reset, sizeof gs_reset) ||
           matches_sysex(data, count, xg_system_on, sizeof xg_system_on);
}

// Any message that resets an instrument, of any device: GM System On, GM2 On and GM Off, a GS
// data set to the system mode (40 00 7F, the GS reset) and XG System On, without F0 and F7.
// Broader than the three the player sends: what the seek's model of the instrument starts anew
// at.
constexpr bool is_any_reset(const uint8_t* d, size_t n) {
    if (n == 4 && d[0] == 0x7E && d[2] == 0x09 && d[3] >= 1 && d[3] <= 3) return true;
    if (n >= 8 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 && d[5] == 0x00 &&
        d[6] == 0x7F)
        return true;
    return n == 7 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0 &&
           d[4] == 0 && d[5] == 0x7E && d[6] == 0;
}

// The universal Master Volume: F0 7F dd 04 01 ll mm F7 (dd 7F: every device), the 14-bit value
// low 7 bits first; 16383 is full.
constexpr uint8_t universal_realtime = 0x7F;
constexpr uint8_t all_devices = 0x7F;
constexpr uint8_t master_volume_sub_ids[] = {0x04, 0x01};
constexpr int master_volume_full = 16383;
