// The song's program choices: its track read as the player reads it, each channel's bank and
// part kept as a GS module keeps them (Bank Select MSB; channel 10 the rhythm part until a GS
// message says otherwise; a GM or GS reset putting both back).
#include "host/songs/song_programs.h"
#include "host/songs/song_files.h"
#include "host/songs/track_reader.h"
#include <algorithm>

namespace {

constexpr int drum_channel = 9;

struct channel_state {
    uint8_t bank[16] = {};
    bool rhythm[16] = {};
    bool part_set[16] = {}; // a GS message chose the part: both kinds are chosen, in case the
                            // instrument does not take the message
    channel_state() { rhythm[drum_channel] = true; }
};

// A GM System On (7E, any device, 09 01 or 09 03), or a GS reset (41, any device, 42 12 40 00
// 7F): every channel back to bank 0, channel 10 alone the rhythm part.
bool is_reset(const std::vector<uint8_t>& file, const track_event& e) {
    if (e.length >= 4 && file[e.data] == 0x7E && file[e.data + 2] == 0x09 &&
        (file[e.data + 3] == 0x01 || file[e.data + 3] == 0x03))
        return true;
    if (e.length < 7 || file[e.data] != 0x41) return false;
    const uint8_t* d = file.data() + e.data;
    return d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 && d[5] == 0x00 && d[6] == 0x7F;
}

// GS "use for rhythm part" (41, any device, 42 12 40 1p 15 vv): the part's channel becomes a
// rhythm part when vv is not 0. Parts 1 to 9 are channels 1 to 9, part 0 channel 10, parts A
// to F channels 11 to 16.
bool rhythm_part(const std::vector<uint8_t>& file, const track_event& e, int& channel,
                 bool& rhythm) {
    if (e.length < 8 || file[e.data] != 0x41) return false;
    const uint8_t* d = file.data() + e.data;
    if (d[2] != 0x42 || d[3] != 0x12 || d[4] != 0x40 || (d[5] & 0xF0) != 0x10 || d[6] != 0x15)
        return false;
    const int part = d[5] & 0x0F;
    channel = part == 0 ? drum_channel : part <= 9 ? part - 1 : part;
    rhythm = d[7] != 0;
    return true;
}

// A kit is chosen by its program alone.
program_choice choice(uint8_t bank, uint8_t program, bool rhythm) {
    return {rhythm ? uint8_t{0} : bank, program, rhythm};
}

} // namespace

std::vector<program_choice> song_program_choices(const std::vector<uint8_t>& file) {
    std::vector<program_choice> choices = {{0, 0, false}, {0, 0, true}};
    size_t loaded = 0;
    if (played_track(file, largest_song_bytes, loaded)) {
        channel_state state;
        track_reader reader(file, played_track_begin, loaded);
        track_event e;
        while (reader.next(e)) {
            const int channel = e.status & 0x0F;
            switch (e.status & 0xF0) {
            case 0xB0: // a rhythm part keeps its bank
                if (file[e.data] == 0x00 && !state.rhythm[channel])
                    state.bank[channel] = file[e.data + 1];
                break;
            case 0xC0: {
                const uint8_t program = file[e.data];
                const bool rhythm = state.rhythm[channel];
                choices.push_back(choice(state.bank[channel], program, rhythm));
                if (state.part_set[channel])
                    choices.push_back(choice(state.bank[channel], program, !rhythm));
                break;
            }
            case 0xF0: {
                if (e.status != 0xF0) break;
                int part = 0;
                bool rhythm = false;
                if (is_reset(file, e)) {
                    state = channel_state{};
                } else if (rhythm_part(file, e, part, rhythm)) {
                    state.rhythm[part] = rhythm;
                    state.part_set[part] = true;
                }
                break;
            }
            default: break;
            }
        }
    }
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}
