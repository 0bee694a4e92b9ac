// Writes the songs the virtual machine's test plays, into the folder given: line.mid, some 8 s
// of uneven notes under running status on four channels with chords that queue on the line,
// controllers, pitch bends, a tempo change and system exclusive messages, a GS reset first;
// long.mid, the same for a minute, for the runs that are cut short; sparse.mid, one note at a
// time, for timing the target where the machine has little to do between messages; and
// line.events, each event of line.mid with its time in microseconds, as a file player should
// send it.
#include "song_builder.h"
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct timed_event {
    uint64_t time_us;
    std::vector<uint8_t> bytes;
};

// The song's events at `division` 96; the tempo changes from 500000 to 400000 us a quarter
// halfway through. `steps` of 6 to 23 ticks each.
song_builder make_song(int steps, std::vector<timed_event>& events, bool chords = true) {
    song_builder song;
    song.division = 96;
    uint64_t now_us = 0;
    uint32_t tempo = 500000;
    uint32_t pending = 0;
    auto advance = [&](uint32_t ticks) {
        pending += ticks;
        now_us += uint64_t(ticks) * tempo / 96;
    };
    auto put = [&](std::vector<uint8_t> bytes, bool running) {
        events.push_back({now_us, bytes});
        song_builder::put_varlen(song.track, pending);
        pending = 0;
        song.track.insert(song.track.end(), bytes.begin() + (running ? 1 : 0), bytes.end());
    };
    auto sysex = [&](const std::vector<uint8_t>& data) {
        std::vector<uint8_t> whole = {0xF0};
        whole.insert(whole.end(), data.begin(), data.end());
        events.push_back({now_us, whole});
        song.sysex(pending, data);
        pending = 0;
    };
    song.tempo(0, tempo);
    sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}); // GS reset
    advance(24);
    for (uint8_t c = 0; c < 4; ++c) {
        put({uint8_t(0xC0 | c), uint8_t(c * 8)}, false);
        put({uint8_t(0xB0 | c), 7, uint8_t(100 - c * 5)}, false);
    }
    uint8_t keys[4] = {};
    uint8_t last_status = 0;
    for (int step = 0; step < steps; ++step) {
        if (step == steps / 2) {
            tempo = 400000;
            song.tempo(pending, tempo);
            pending = 0;
        }
        if (step % 40 == 20)
            sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, uint8_t(step % 8), 0x0F, 0xF7});
        // A chord: every channel's note off and the next on, back to back.
        for (uint8_t c = 0; c < (chords ? 4 : 1); ++c) {
            const uint8_t status = uint8_t(0x90 | c);
            const auto key = uint8_t(40 + (step * 7 + c * 5) % 48);
            if (keys[c]) {
                put({status, keys[c], 0}, last_status == status);
                last_status = status;
            }
            put({status, key, uint8_t(50 + (step + c * 13) % 70)}, last_status == status);
            last_status = status;
            keys[c] = key;
        }
        if (step % 3 == 1) {
            const auto bend = uint16_t(8192 + ((step * 611) % 4000) - 2000);
            put({0xE1, uint8_t(bend & 0x7F), uint8_t(bend >> 7)}, last_status == 0xE1);
            last_status = 0xE1;
        }
        advance(chords ? 6 + uint32_t(step * 37) % 18 : 8 + uint32_t(step * 37) % 13);
    }
    for (uint8_t c = 0; c < 4; ++c) {
        put({uint8_t(0x90 | c), keys[c], 0}, false);
    }
    song.end(96);
    return song;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<timed_event> events, unused;
    make_song(110, events).write(dir + "/line.mid");
    make_song(850, unused).write(dir + "/long.mid");
    make_song(60, unused, false).write(dir + "/sparse.mid");
    std::FILE* out = std::fopen((dir + "/line.events").c_str(), "w");
    if (!out) return 1;
    for (const timed_event& e : events) {
        std::fprintf(out, "%llu", static_cast<unsigned long long>(e.time_us));
        for (uint8_t b : e.bytes) std::fprintf(out, " %02X", b);
        std::fprintf(out, "\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
