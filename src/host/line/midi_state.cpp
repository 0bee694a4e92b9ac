// The instrument's state as its messages set it, and the chase from one state to another.
#include "host/line/midi_state.h"
#include "midi/channel_resets.h"
#include <algorithm>

namespace {

constexpr uint8_t cc_bank_msb = cc_bank_select, cc_bank_lsb = cc_bank_select_lsb;
constexpr uint8_t cc_data_msb = cc_data_entry, cc_data_lsb = cc_data_entry_lsb;

// A controller that holds a value of its own: not the bank (sent with the program), data entry
// and the parameter numbers (sent as the parameters' values), nor the channel mode messages.
bool holds_value(uint8_t cc) {
    return cc != cc_bank_msb && cc != cc_bank_lsb && cc != cc_data_msb && cc != cc_data_lsb &&
           (cc < 96 || cc > 101) && cc < 120;
}

// A Roland data set (DT1): device, model, command 12h, a three-byte address, data, checksum.
bool is_gs_data_set(const std::vector<uint8_t>& m) {
    return m.size() >= 10 && m[1] == 0x41 && m[3] == 0x42 && m[4] == 0x12;
}
bool same_gs_target(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin() + 2, a.begin() + 8, b.begin() + 2) &&
           a[1] == b[1];
}

void data_entry(midi_channel_state& c, uint8_t cc, uint8_t value) {
    const uint8_t* number = c.data_to_nrpn ? c.nrpn : c.rpn;
    if (number[0] == 0x7F && number[1] == 0x7F) return; // nothing selected
    auto& values = c.data_to_nrpn ? c.nrpn_values : c.rpn_values;
    const uint16_t parameter = uint16_t(number[0] << 7 | number[1]);
    auto found = values.find(parameter);
    uint16_t v = found != values.end() ? found->second : 0;
    v = cc == cc_data_msb ? uint16_t(value << 7 | (v & 0x7F)) : uint16_t((v & 0x3F80) | value);
    values[parameter] = v;
}

void control_change(midi_channel_state& c, uint8_t cc, uint8_t value) {
    switch (cc) {
    case cc_data_msb:
    case cc_data_lsb: data_entry(c, cc, value); return;
    case cc_rpn_msb:
    case cc_rpn_lsb:
        c.rpn[cc == cc_rpn_lsb] = value;
        c.data_to_nrpn = false;
        return;
    case cc_nrpn_msb:
    case cc_nrpn_lsb:
        c.nrpn[cc == cc_nrpn_lsb] = value;
        c.data_to_nrpn = true;
        return;
    case cc_reset_all_controllers: c.reset_controllers(); return;
    default: break;
    }
    if (cc < 120) c.cc[cc] = value;
}

// Appends a channel message, its status byte every time (the line's wrapper leaves out what
// running status allows).
void put(std::vector<uint8_t>& out, uint8_t status, uint8_t a) {
    out.insert(out.end(), {status, a});
}
void put(std::vector<uint8_t>& out, uint8_t status, uint8_t a, uint8_t b) {
    out.insert(out.end(), {status, a, b});
}

// The parameter values of one kind that differ, each set and then the RPN null.
void put_parameters(std::vector<uint8_t>& out, uint8_t status, uint8_t select_msb,
                    const std::map<uint16_t, uint16_t>& line,
                    const std::map<uint16_t, uint16_t>& target) {
    for (const auto& [parameter, value] : target) {
        const auto had = line.find(parameter);
        if (had != line.end() && had->second == value) continue;
        put(out, status, select_msb, uint8_t(parameter >> 7));
        put(out, status, uint8_t(select_msb - 1), uint8_t(parameter & 0x7F));
        put(out, status, cc_data_msb, uint8_t(value >> 7));
        put(out, status, cc_data_lsb, uint8_t(value & 0x7F));
        put(out, status, cc_rpn_msb, 0x7F);
        put(out, status, cc_rpn_lsb, 0x7F);
    }
}

void put_channel(std::vector<uint8_t>& out, uint8_t channel, const midi_channel_state& line,
                 const midi_channel_state& target) {
    const auto cc = uint8_t(0xB0 | channel);
    uint8_t bank[2] = {line.cc[cc_bank_msb], line.cc[cc_bank_lsb]};
    if (target.program != line.program || target.program_bank[0] != line.program_bank[0] ||
        target.program_bank[1] != line.program_bank[1]) {
        for (int i = 0; i < 2; ++i)
            if (bank[i] != target.program_bank[i]) {
                bank[i] = target.program_bank[i];
                put(out, cc, i ? cc_bank_lsb : cc_bank_msb, bank[i]);
            }
        put(out, uint8_t(0xC0 | channel), target.program);
    }
    // The bank as the song left it, where it chose no program with it yet.
    if (bank[0] != target.cc[cc_bank_msb]) put(out, cc, cc_bank_msb, target.cc[cc_bank_msb]);
    if (bank[1] != target.cc[cc_bank_lsb]) put(out, cc, cc_bank_lsb, target.cc[cc_bank_lsb]);
    put_parameters(out, cc, cc_rpn_msb, line.rpn_values, target.rpn_values);
    put_parameters(out, cc, cc_nrpn_msb, line.nrpn_values, target.nrpn_values);
    // The selection the song left, so that its next data entry goes where it would have.
    const uint8_t* selected = target.data_to_nrpn ? target.nrpn : target.rpn;
    if (selected[0] != 0x7F || selected[1] != 0x7F || target.data_to_nrpn) {
        const uint8_t msb = target.data_to_nrpn ? cc_nrpn_msb : cc_rpn_msb;
        put(out, cc, msb, selected[0]);
        put(out, cc, uint8_t(msb - 1), selected[1]);
    }
    for (int n = 0; n < 120; ++n)
        if (holds_value(uint8_t(n)) && target.cc[n] != line.cc[n])
            put(out, cc, uint8_t(n), target.cc[n]);
    if (target.bend != line.bend)
        put(out, uint8_t(0xE0 | channel), uint8_t(target.bend & 0x7F), uint8_t(target.bend >> 7));
    if (target.pressure != line.pressure) put(out, uint8_t(0xD0 | channel), target.pressure);
}

} // namespace

midi_channel_state::midi_channel_state() {
    std::fill(std::begin(cc), std::end(cc), uint8_t{0});
    cc[7] = 100;  // volume
    cc[8] = 64;   // balance
    cc[10] = 64;  // pan
    cc[11] = 127; // expression
}

void midi_channel_state::reset_controllers() {
    cc[1] = 0;
    cc[11] = 127;
    for (int n = 64; n <= 67; ++n) cc[n] = 0; // sustain, portamento, sostenuto, soft
    bend = 0x2000;
    pressure = 0;
    rpn[0] = rpn[1] = nrpn[0] = nrpn[1] = 0x7F;
    data_to_nrpn = false;
}

void midi_state_take(midi_state& state, const midi_message& m) {
    if (m.status == 0xF0) {
        std::vector<uint8_t> whole;
        whole.reserve(m.sysex_length + 2);
        whole.push_back(0xF0);
        whole.insert(whole.end(), m.sysex, m.sysex + m.sysex_length);
        whole.push_back(0xF7);
        if (is_any_reset(m.sysex, m.sysex_length)) {
            const uint16_t used = state.channels_used;
            state = midi_state{};
            state.channels_used = used;
            state.reset = std::move(whole);
            return;
        }
        // A data set replaces the last one to the same address; anything else is kept in order.
        if (is_gs_data_set(whole))
            std::erase_if(state.sysex, [&](const auto& s) { return same_gs_target(s, whole); });
        state.sysex.push_back(std::move(whole));
        return;
    }
    if (m.status < 0x80 || m.status >= 0xF0) return;
    const int channel = m.status & 0x0F;
    midi_channel_state& c = state.channels[channel];
    state.channels_used |= uint16_t(1u << channel);
    switch (m.status & 0xF0) {
    case 0xB0: control_change(c, m.data[0], m.data[1]); break;
    case 0xC0:
        c.program = m.data[0];
        c.program_bank[0] = c.cc[cc_bank_msb];
        c.program_bank[1] = c.cc[cc_bank_lsb];
        break;
    case 0xD0: c.pressure = m.data[0]; break;
    case 0xE0: c.bend = uint16_t(m.data[1] << 7 | m.data[0]); break;
    default: break; // notes and key pressure: nothing that outlasts the note
    }
}

midi_chase midi_chase_between(const midi_state& line, const midi_state& target, bool notes_only) {
    midi_chase chase;
    const uint16_t used = line.channels_used | target.channels_used;
    for (int channel = 0; channel < 16; ++channel) {
        if (!(used & (1u << channel))) continue;
        for (int i = 0; i < 7; ++i)
            chase.before_gap.push_back(uint8_t(channel_reset_bytes[i] + (i == 0 ? channel : 0)));
    }
    if (notes_only) return chase;
    // What the instrument holds once that has been said.
    midi_state now = line;
    for (auto& c : now.channels) c.reset_controllers();
    if (!target.reset.empty()) {
        chase.before_gap.insert(chase.before_gap.end(), target.reset.begin(), target.reset.end());
        chase.gap = true;
        now = midi_state{};
    }
    for (const auto& message : target.sysex)
        chase.after_gap.insert(chase.after_gap.end(), message.begin(), message.end());
    for (int channel = 0; channel < 16; ++channel)
        put_channel(chase.after_gap, uint8_t(channel), now.channels[channel],
                    target.channels[channel]);
    return chase;
}
