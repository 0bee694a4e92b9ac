// The MIDI byte reader.
#include "host/line/midi_reader.h"

namespace {

// Data bytes that follow each status: channel messages by their high nibble, system common
// messages by their own value (0xF4, 0xF5 and 0xF6 take none).
uint8_t data_bytes_of(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0:
        if (status == 0xF1 || status == 0xF3) return 1;
        if (status == 0xF2) return 2;
        return 0;
    default: return 2;
    }
}

} // namespace

bool midi_read_byte(midi_reader& r, uint8_t value, midi_message& m) {
    if (value >= 0xF8) { // real time: at once, anywhere
        m = midi_message{};
        m.status = value;
        return true;
    }
    if (value == 0xF7) { // end of exclusive; outside one it only clears the status
        const bool ended = r.in_sysex;
        r.in_sysex = false;
        r.status = 0;
        if (!ended) return false;
        m = midi_message{};
        m.status = 0xF0;
        m.sysex = r.sysex.data();
        m.sysex_length = r.sysex.size();
        return true;
    }
    if (value >= 0x80) { // a status byte ends whatever was being read
        r.in_sysex = value == 0xF0;
        r.sysex.clear();
        r.status = r.in_sysex ? 0 : value;
        r.needed = data_bytes_of(value);
        r.have = 0;
        if (value < 0xF0 || r.in_sysex || r.needed > 0) return false;
        r.status = 0; // a system common message without data bytes
        m = midi_message{};
        m.status = value;
        return true;
    }
    if (r.in_sysex) {
        r.sysex.push_back(value);
        return false;
    }
    if (r.status == 0) return false; // stray data byte
    r.data[r.have++] = value;
    if (r.have < r.needed) return false;
    m = midi_message{};
    m.status = r.status;
    m.data[0] = r.data[0];
    m.data[1] = r.data[1];
    m.data_count = r.needed;
    r.have = 0;
    if (r.status >= 0xF0) r.status = 0; // system common messages leave no running status
    return true;
}
