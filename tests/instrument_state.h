// The tests' own model of what an instrument holds after the bytes that reached it: per channel
// the program and the bank it came with, the bank registers, the controllers, the RPN and NRPN
// values, pitch bend and pressure; the GS data by address and the other system exclusive
// messages since the last reset, which a reset clears. Reset All Controllers resets what a GM
// instrument resets. Read from a capture's lines or from raw bytes.
#pragma once
#include "scratch_dir.h"
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct instrument_state {
    struct channel {
        int program = 0, program_msb = 0, program_lsb = 0;
        std::array<int, 128> cc{};
        int bend = 8192, pressure = 0;
        int rpn = 0x3FFF, nrpn = 0x3FFF; // selected, 14 bits; 0x3FFF none
        bool nrpn_last = false;
        std::map<int, int> rpn_values, nrpn_values;
        channel() {
            cc[7] = 100;
            cc[8] = cc[10] = 64;
            cc[11] = 127;
        }
        bool operator==(const channel&) const = default;
    };
    std::array<channel, 16> channels{};
    std::vector<uint8_t> reset;
    std::map<std::string, uint8_t> gs; // device, model and address, to the value
    std::set<std::string> other_sysex; // whole, as bytes
    bool operator==(const instrument_state&) const = default;

    // Where two states differ, said in a few words, for a failure's message.
    std::string difference(const instrument_state& o) const {
        std::ostringstream out;
        if (reset != o.reset) out << "reset; ";
        if (gs != o.gs) out << "GS data (" << gs.size() << " vs " << o.gs.size() << "); ";
        if (other_sysex != o.other_sysex) out << "other sysex; ";
        for (int n = 0; n < 16; ++n) {
            const channel &a = channels[n], &b = o.channels[n];
            if (a.program != b.program || a.program_msb != b.program_msb ||
                a.program_lsb != b.program_lsb)
                out << "ch" << n + 1 << " program " << a.program << "/" << b.program << "; ";
            for (int c = 0; c < 128; ++c)
                if (a.cc[c] != b.cc[c])
                    out << "ch" << n + 1 << " cc" << c << " " << a.cc[c] << "/" << b.cc[c] << "; ";
            if (a.bend != b.bend) out << "ch" << n + 1 << " bend; ";
            if (a.pressure != b.pressure) out << "ch" << n + 1 << " pressure; ";
            if (a.rpn != b.rpn || a.nrpn != b.nrpn || a.nrpn_last != b.nrpn_last)
                out << "ch" << n + 1 << " selection; ";
            if (a.rpn_values != b.rpn_values || a.nrpn_values != b.nrpn_values)
                out << "ch" << n + 1 << " parameter values; ";
        }
        return out.str();
    }

    void reset_controllers(channel& c) {
        c.cc[1] = c.cc[64] = c.cc[65] = c.cc[66] = c.cc[67] = 0;
        c.cc[11] = 127;
        c.bend = 8192;
        c.pressure = 0;
        c.rpn = c.nrpn = 0x3FFF;
        c.nrpn_last = false;
    }
    void sysex(const std::vector<uint8_t>& m) { // F0 ... F7
        const bool gm = m.size() == 6 && m[1] == 0x7E && m[3] == 0x09;
        const bool gs_reset = m.size() >= 11 && m[1] == 0x41 && m[3] == 0x42 && m[4] == 0x12 &&
                              m[5] == 0x40 && m[6] == 0x00 && m[7] == 0x7F;
        const bool xg = m.size() == 9 && m[1] == 0x43 && m[3] == 0x4C && m[6] == 0x7E;
        if (gm || gs_reset || xg) {
            *this = instrument_state{};
            reset = m;
        } else if (m.size() >= 11 && m[1] == 0x41 && m[3] == 0x42 && m[4] == 0x12) {
            const int address = m[5] << 14 | m[6] << 7 | m[7];
            for (size_t i = 8; i + 2 < m.size(); ++i) {
                const int a = address + int(i - 8);
                const char key[] = {char(m[2]), char(m[3]), char(a >> 14), char(a >> 7 & 0x7F),
                                    char(a & 0x7F)};
                gs[std::string(key, 5)] = m[i];
            }
        } else {
            other_sysex.insert(std::string(m.begin(), m.end()));
        }
    }
    void message(uint8_t status, uint8_t a, uint8_t b) {
        channel& c = channels[status & 0x0F];
        switch (status & 0xF0) {
        case 0xB0:
            if (a == 6 || a == 38) {
                const int selected = c.nrpn_last ? c.nrpn : c.rpn;
                if (selected == 0x3FFF) break;
                auto& values = c.nrpn_last ? c.nrpn_values : c.rpn_values;
                int& v = values[selected];
                v = a == 6 ? (b << 7 | (v & 0x7F)) : ((v & ~0x7F) | b);
            } else if (a == 101 || a == 100) {
                c.rpn = a == 101 ? (b << 7 | (c.rpn & 0x7F)) : ((c.rpn & ~0x7F) | b);
                c.nrpn_last = false;
            } else if (a == 99 || a == 98) {
                c.nrpn = a == 99 ? (b << 7 | (c.nrpn & 0x7F)) : ((c.nrpn & ~0x7F) | b);
                c.nrpn_last = true;
            } else if (a == 121) {
                reset_controllers(c);
            } else if (a < 120) {
                c.cc[a] = b;
            }
            break;
        case 0xC0:
            c.program = a;
            c.program_msb = c.cc[0];
            c.program_lsb = c.cc[32];
            break;
        case 0xD0: c.pressure = a; break;
        case 0xE0: c.bend = b << 7 | a; break;
        default: break;
        }
    }

    // Reads the bytes in line order; `before_last_stop` keeps the state as it was when the
    // last All Sound Off on channel 1 came (the stop that ends a run), if there is one.
    static instrument_state of_bytes(const std::vector<uint8_t>& bytes, bool before_last_stop) {
        instrument_state s, kept;
        bool stopped = false;
        uint8_t status = 0;
        std::vector<uint8_t> data, ex;
        bool in_ex = false;
        for (uint8_t v : bytes) {
            if (v >= 0xF8) continue;
            if (v == 0xF0) {
                in_ex = true;
                ex = {v};
                status = 0;
                continue;
            }
            if (v == 0xF7) {
                if (in_ex) {
                    ex.push_back(v);
                    s.sysex(ex);
                }
                in_ex = false;
                status = 0;
                continue;
            }
            if (in_ex) {
                if (v < 0x80) ex.push_back(v);
                continue;
            }
            if (v >= 0x80) {
                status = v;
                data.clear();
                continue;
            }
            if (!status) continue;
            data.push_back(v);
            const size_t need = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (data.size() < need) continue;
            if (status == 0xB0 && data[0] == 120) {
                kept = s;
                stopped = true;
            }
            s.message(status, data[0], need > 1 ? data[1] : 0);
            data.clear();
        }
        return before_last_stop && stopped ? kept : s;
    }
};

// A capture's lines: the bytes and their start times in microseconds.
struct captured {
    std::vector<uint8_t> bytes;
    std::vector<long long> times;
};
inline captured read_captured(const std::string& path) {
    captured c;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        long long t = 0;
        std::string hex;
        fields >> t >> hex;
        c.times.push_back(t);
        c.bytes.push_back(uint8_t(std::stoi(hex, nullptr, 16)));
    }
    return c;
}
