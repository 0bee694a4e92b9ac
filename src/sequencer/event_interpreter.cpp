// The event interpreter: reads one event of the track at the song cursor, moves past it and
// acts on it (bytes to the serial port, tempo to the timer, values to the channel strips).
// No read goes past the loaded file: an event or quantity cut off by its end ends the track.
#include "sequencer/event_interpreter.h"
#include "console/channel_strips.h"
#include "midi/midi_messages.h"
#include "pc/midi_port.h"
#include "pc/tempo_control.h"
#include "sequencer/start_messages.h"
#include "sequencer/tempo_of.h"
#include "sequencer/transpose.h"

namespace {

// The byte after the last one of the loaded file.
const uint8_t* song_end() {
    int32_t length = song_length < 0 ? 0 : song_length;
    if (length > song_image_size) length = song_image_size;
    return song_cursor.buffer + length;
}

// Whether `count` more bytes from `position` lie inside the loaded file.
bool song_has(const uint8_t* position, uint64_t count) {
    const uint8_t* end = song_end();
    return position <= end && count <= static_cast<uint64_t>(end - position);
}

// An event cut off by the end of the file: the track ends there and nothing of it is sent.
void end_track_at_file_end(song_cursor_t& cursor) {
    cursor.read_pos = const_cast<uint8_t*>(song_end());
    cursor.end_of_track = 1;
}

// The length of a system exclusive or meta event's data at `p`, and the data: read_pos is left
// on their first byte. False when the file cuts either off, which ends the track.
bool read_event_data(song_cursor_t& cursor, uint8_t*& p, uint32_t& count) {
    count = read_varlen(p);
    if (cursor.end_of_track) return false;
    if (!song_has(p, count)) {
        end_track_at_file_end(cursor);
        return false;
    }
    cursor.read_pos = p;
    return true;
}

} // namespace

// A quantity cut off by the end of the file reads as 0, leaves the position at the end and
// ends the track.
uint32_t read_varlen(uint8_t*& position) {
    uint32_t value = 0;
    for (;;) {
        if (!song_has(position, 1)) {
            end_track_at_file_end(song_cursor);
            position = song_cursor.read_pos;
            return 0;
        }
        const uint8_t b = *position++;
        value = (value << 7) + (b & 0x7F);
        if ((b & 0x80) == 0) return value;
    }
}

void dispatch_event(song_cursor_t& cursor) {
    if (!song_has(cursor.read_pos, 1)) {
        end_track_at_file_end(cursor);
        return;
    }
    const uint8_t b = *cursor.read_pos;
    if (b < 0xF0)
        channel_event(cursor);
    else if (b == 0xF0)
        sysex_event(cursor);
    else if (b == 0xFF)
        meta_event(cursor);
    else
        skip_system_event(cursor);
}

void init_meta_handlers() {
    for (int i = 0; i < 128; ++i) meta_handlers[i] = {static_cast<uint8_t>(i), nullptr};
    meta_handlers[128].type = 0xFF;
    meta_handlers[0x2F].handler = meta_end_of_track;
}

void install_meta_handlers() {
    meta_handlers[0x58].handler = meta_ignore;
    meta_handlers[0x51].handler = meta_set_tempo;
}

void channel_event(song_cursor_t& cursor) {
    uint8_t status = *cursor.read_pos;
    const uint8_t* data = cursor.read_pos + 1;
    int size = 3;
    if (status < 0x80) {
        // Running status: the data begin here.
        if (cursor.running_status == 0) {
            cursor.read_pos += 1; // no status yet: the byte means nothing and is stepped over
            return;
        }
        status = cursor.running_status;
        data = cursor.read_pos;
        size = 2;
    }
    const uint8_t kind = status & 0xF0;
    const bool two_bytes = kind == midi_program_change || kind == midi_channel_pressure;
    if (two_bytes) --size;
    if (!song_has(cursor.read_pos, static_cast<uint64_t>(size))) {
        end_track_at_file_end(cursor);
        return;
    }
    cursor.running_status = status;
    if (two_bytes)
        send_message2(status, data[0] & 0x7F);
    else
        send_message3(status, data[0] & 0x7F, data[1] & 0x7F);
    cursor.read_pos += size;
}

void send_message3(uint8_t status, uint8_t data1, uint8_t data2) {
    channel_strip& strip = channel_strips[status & 0x0F];
    uint8_t v = data2;
    if (midi_kind(status) <= midi_poly_pressure) {
        // A note's key as the listener's transpose moves it; none when moved out of range.
        const int16_t key = transposed_key(status, data1, data2);
        if (key < 0) return;
        data1 = static_cast<uint8_t>(key);
    }
    if (midi_kind(status) == midi_note_on && v != 0) {
        if (strip.enabled == 0) v = 0; // a muted channel's note goes out as a note-off
        strip.level_target = v / 12;
        midi_out(status);
        midi_out(data1);
        midi_out(v);
        return;
    }
    midi_out(status);
    midi_out(data1);
    midi_out(v);
    if (midi_kind(status) == midi_control_change) {
        if (data1 == cc_pan) strip.pan_target = v;
        if (data1 == cc_volume) strip.volume_target = v;
    }
}

void send_message2(uint8_t status, uint8_t data1) {
    midi_out(status);
    midi_out(data1);
    if (midi_kind(status) == midi_program_change)
        channel_strips[midi_channel(status)].program_target = data1;
}

void sysex_event(song_cursor_t& cursor) {
    uint8_t* p = cursor.read_pos + 1;
    uint32_t count = 0;
    if (!read_event_data(cursor, p, count)) return;
    send_sysex(cursor, static_cast<int32_t>(count));
    cursor.read_pos += count;
}

// A reset of the song's own puts the instrument's Master Volume back to full: the listener's
// is sent again after it.
void send_sysex(song_cursor_t& cursor, int32_t count) {
    const bool reset = note_rhythm_parts(cursor.read_pos, count);
    midi_out(midi_sysex);
    for (int32_t i = 0; i < count; ++i) midi_out(cursor.read_pos[i]);
    if (reset) send_master_volume();
}

void meta_event(song_cursor_t& cursor) {
    uint8_t* p = cursor.read_pos + 1;
    if (!song_has(p, 1)) {
        end_track_at_file_end(cursor);
        return;
    }
    const uint8_t type = *p++;
    uint32_t count = 0;
    if (!read_event_data(cursor, p, count)) return;
    for (const meta_handler_entry& entry : meta_handlers) {
        if (entry.type == 0xFF) break;
        if (entry.type == type) {
            if (entry.handler) entry.handler(cursor);
            break;
        }
    }
    cursor.read_pos = p + count;
}

void skip_system_event(song_cursor_t& cursor) {
    const uint8_t b = *cursor.read_pos;
    const int size = b == 0xF2 ? 3 : b == 0xF3 ? 2 : 1;
    if (!song_has(cursor.read_pos, static_cast<uint64_t>(size))) {
        end_track_at_file_end(cursor);
        return;
    }
    cursor.read_pos += size;
}

void meta_end_of_track(song_cursor_t& cursor) {
    cursor.end_of_track = 1;
}

// The tempo comes from the three bytes after the length, whatever the length says. A tempo of
// 0, one that is not all inside the file, or one of 32768 beats per minute or more is ignored.
void meta_set_tempo(song_cursor_t& cursor) {
    const uint8_t* p = cursor.read_pos;
    if (!song_has(p, 3)) return;
    const int16_t bpm = tempo_bpm_for((int32_t{p[0]} << 16) | (int32_t{p[1]} << 8) | p[2]);
    if (bpm != 0) set_tempo_timer(bpm);
}

void meta_ignore(song_cursor_t&) {}
