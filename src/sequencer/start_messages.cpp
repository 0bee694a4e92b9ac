// The reset before a song and the Master Volume: their bytes, sent through the port, and the
// wait after the reset through the BIOS.
#include "sequencer/start_messages.h"
#include "machine/bios.h"
#include "midi/midi_messages.h"
#include "pc/midi_port.h"

// Both senders work from the listener's globals as they stand at the call, so a changed setting
// counts from the next send. An unknown reset kind is treated as none: its count of 0 makes
// send_start_reset return before the wait as well.
reset_bytes start_reset_bytes(uint8_t kind) {
    switch (kind) {
    case start_reset_gm: return {gm_system_on, sizeof gm_system_on};
    case start_reset_gs: return {gs_reset, sizeof gs_reset};
    case start_reset_xg: return {xg_system_on, sizeof xg_system_on};
    default: return {nullptr, 0};
    }
}

void send_start_reset() {
    const reset_bytes reset = start_reset_bytes(start_reset_kind);
    if (reset.count == 0) return;
    for (int16_t i = 0; i < reset.count; ++i) midi_out(reset.bytes[i]);
    // The wait goes over as high and low 16-bit words: the start value 100000 becomes 1 and 34464.
    bios_wait_us(static_cast<uint16_t>(start_reset_wait_us >> 16),
                 static_cast<uint16_t>(start_reset_wait_us));
}

void send_master_volume() {
    if (master_volume_percent < 0) return;
    const int32_t percent = master_volume_percent > 100 ? 100 : master_volume_percent;
    // Multiplied before dividing, since percent / 100 alone would be 0 below 100. The message
    // carries the result as two 7-bit halves, low first: 8192 would go out as 0x00, 0x40.
    const int32_t value = percent * master_volume_full / 100;
    const uint8_t message[] = {midi_sysex,
                               universal_realtime,
                               all_devices,
                               master_volume_sub_ids[0],
                               master_volume_sub_ids[1],
                               static_cast<uint8_t>(value & 0x7F),
                               static_cast<uint8_t>(value >> 7),
                               midi_sysex_end};
    for (uint8_t b : message) midi_out(b);
}
