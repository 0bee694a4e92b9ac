// Writes the demonstration songs into the folder given on the command line: demo.mid, a
// piece of about 45 seconds for all sixteen channels, and chord.mid, a few seconds of one
// chord. Both are format 0 Standard MIDI Files composed here, note by note.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The division written into the file header; lengths and positions below are in these ticks, so a
// bar is 384 and an eighth 48.
constexpr int ticks_per_quarter = 96;
constexpr int bar = 4 * ticks_per_quarter;
constexpr int eighth = ticks_per_quarter / 2;

// An event at an absolute tick with its status byte in full; file() turns ticks into deltas and
// drops repeated status bytes.
struct timed_event {
    uint32_t tick;
    int order; // at one tick: releases first, then settings, then notes
    std::vector<uint8_t> bytes;
};

struct song {
    std::vector<timed_event> events;

    // Events may be added in any order, since file() sorts them.
    void add(uint32_t tick, int order, std::vector<uint8_t> bytes) {
        events.push_back({tick, order, std::move(bytes)});
    }
    // The event holds microseconds per quarter note in three bytes, high byte first: 100 beats a
    // minute give 600000, written 09 27 C0. Below 4 beats a minute the value no longer fits 24
    // bits, and 0 would divide by zero.
    void tempo(uint32_t tick, int bpm) {
        const uint32_t us = 60000000u / static_cast<uint32_t>(bpm);
        add(tick, 1, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
    // Nothing is masked here: the channel must be 0 to 15 and the value below 128, or the bytes
    // would form another message.
    void control(uint32_t tick, int channel, int controller, int value) {
        add(tick, 1, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)});
    }
    void program(uint32_t tick, int channel, int number) {
        add(tick, 1, {uint8_t(0xC0 | channel), uint8_t(number)});
    }
    // A note on and its release (a note on with velocity 0) after `length` ticks.
    void note(uint32_t tick, int channel, int key, int velocity, uint32_t length) {
        add(tick, 2, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
        // Using the note-on status for the release lets running status carry on through a run of
        // notes. Order 0 puts the release before a new strike of the same key at that tick. The
        // length must be above 0, or the release would sort ahead of its own note and leave it
        // sounding.
        add(tick + length, 0, {uint8_t(0x90 | channel), uint8_t(key), 0});
    }
    void chord(uint32_t tick, int channel, const std::vector<int>& keys, int velocity,
               uint32_t length) {
        for (int key : keys) note(tick, channel, key, velocity, length);
    }

    // The whole file: header, one track, events in time order with running status.
    std::vector<uint8_t> file(uint32_t end_tick) {
        // The sort has to be stable: events equal in tick and order keep the order they were added
        // in, so the reset stays ahead of the time signature and tempo at tick 0.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> track;
        uint32_t now = 0;
        uint8_t status = 0;
        // Writes a variable-length number: seven bits a byte, highest group first, the top bit set
        // on all but the last. 384 splits into 3 and 0 and becomes 83 00; zero still gives one
        // byte. Five groups are enough for 32 bits.
        auto put_varlen = [&](uint32_t value) {
            uint8_t groups[5];
            int n = 0;
            do {
                groups[n++] = value & 0x7F;
                value >>= 7;
            } while (value != 0);
            while (n > 1) track.push_back(uint8_t(groups[--n] | 0x80));
            track.push_back(groups[0]);
        };
        auto put_event = [&](uint32_t tick, const std::vector<uint8_t>& bytes) {
            // The subtraction is unsigned, so an event earlier than the previous one would wrap to
            // a huge delta; the sort above prevents that.
            put_varlen(tick - now);
            now = tick;
            size_t first = 0;
            if (bytes[0] < 0xF0) {
                if (bytes[0] == status) first = 1;
                status = bytes[0];
            } else {
                // Meta and system exclusive events cancel running status, so the next channel
                // message must carry its status byte again.
                status = 0;
            }
            track.insert(track.end(), bytes.begin() + static_cast<long>(first), bytes.end());
        };
        for (const auto& e : events) put_event(e.tick, e.bytes);
        // The end of track never precedes the last event: an `end_tick` that is too small is
        // raised to it.
        put_event(std::max(end_tick, now), {0xFF, 0x2F, 0x00});

        // After the chunk length of 6 come format 0, one track and the division, each two bytes
        // with the high byte first.
        std::vector<uint8_t> out = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    0,
                                    0,
                                    1,
                                    uint8_t(ticks_per_quarter >> 8),
                                    uint8_t(ticks_per_quarter)};
        // The chunk header needs the track's length, which is why the track is built in its own
        // buffer first.
        const auto length = static_cast<uint32_t>(track.size());
        out.insert(out.end(), {'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16),
                               uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), track.begin(), track.end());
        return out;
    }
};

// The GS reset, then the time signature: set-up at the very start of a song.
void start_song(song& s, int bpm) {
    // The 0x0A after F0 is the count of bytes that follow, the closing F7 included; a file stores
    // system exclusive messages this way.
    s.add(0, 1, {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    s.add(0, 1, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    s.tempo(0, bpm);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the one test after it catches a failed open, write or flush.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_demo_songs: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Channels of the demonstration piece.
enum : int {
    // The values are channel numbers and also index `setups`, so both must keep the same order.
    // Drums must stay at 9, the General MIDI percussion channel counted from 0.
    piano,
    strings,
    bass,
    flute,
    vibes,
    guitar,
    horn,
    choir,
    clarinet,
    drums,
    cello,
    harp,
    marimba,
    oboe,
    pizzicato,
    pad
};

struct channel_setup {
    int program, volume, pan;
};
constexpr channel_setup setups[16] = {
    {0, 96, 64},  {48, 72, 40}, {33, 104, 64}, {73, 100, 76}, {11, 76, 96}, {24, 80, 24},
    {60, 70, 52}, {52, 64, 88}, {71, 88, 36},  {0, 100, 64},  {42, 80, 80}, {46, 84, 104},
    {12, 72, 16}, {68, 84, 92}, {45, 76, 112}, {89, 60, 64},
};

struct harmony {
    // Three notes are required: the parts index it with i % 3 and the choir takes entry 2.
    std::vector<int> chord; // middle voicing
    int root;               // bass note
};
// One harmony a bar, in step with the rows of `tune`; the four bars repeat in each pass.
const harmony progression[4] = {
    {{60, 64, 67}, 48}, // C
    {{57, 60, 64}, 45}, // A minor
    {{57, 60, 65}, 41}, // F
    {{55, 59, 62}, 43}, // G
};

// The tune, eight eighths a bar; 0 is a rest, a note lasts until the next note or rest.
const int tune[4][8] = {
    {72, 0, 76, 74, 72, 0, 67, 0},
    {69, 0, 72, 0, 76, 74, 72, 0},
    {69, 0, 72, 0, 77, 76, 74, 0},
    {71, 0, 74, 0, 79, 77, 74, 71},
};

void play_tune(song& s, uint32_t start, int channel, int shift, int velocity, int bar_index) {
    const int* line = tune[bar_index];
    for (int i = 0; i < 8; ++i) {
        if (line[i] == 0) continue;
        // A zero straight after a note lengthens it to two eighths at most, and never past the
        // bar. The 6 ticks taken off leave a gap before the next note: 42 ticks for one eighth, 90
        // for two.
        int length = 1;
        while (i + length < 8 && line[i + length] == 0 && length < 2) ++length;
        s.note(start + uint32_t(i * eighth), channel, line[i] + shift, velocity,
               uint32_t(length * eighth - 6));
    }
}

void play_drums(song& s, uint32_t start, bool full) {
    for (int i = 0; i < 8; ++i)
        s.note(start + uint32_t(i * eighth), drums, 42, i % 2 ? 60 : 84, 24);
    if (!full) return;
    // Key 36 falls on the first beat and half a beat after the third (tick 240 of the bar), key 38
    // on the second and fourth.
    s.note(start, drums, 36, 110, 48);
    s.note(start + 4 * uint32_t(eighth) + eighth, drums, 36, 90, 48);
    s.note(start + 2 * uint32_t(eighth), drums, 38, 100, 48);
    s.note(start + 6 * uint32_t(eighth), drums, 38, 104, 48);
}

std::vector<uint8_t> demo_song() {
    song s;
    start_song(s, 100);
    // The settings wait until tick 48, 0.3 s after the reset at this tempo, because a reset
    // arriving later would undo them.
    for (int c = 0; c < 16; ++c) {
        s.program(48, c, setups[c].program);
        s.control(48, c, 7, setups[c].volume);
        s.control(48, c, 10, setups[c].pan);
        s.control(48, c, 91, 40);
    }
    const uint32_t intro = 2 * ticks_per_quarter;
    s.note(intro - eighth, drums, 49, 70, eighth); // a cymbal leads in

    for (int b = 0; b < 16; ++b) {
        const uint32_t t = intro + uint32_t(b * bar);
        // Bar 9, for example, is pass 2, step 1: the A minor bar of the third pass. The pass
        // decides which instruments play, the step which harmony and tune row.
        const int pass = b / 4, step = b % 4;
        const harmony& h = progression[step];
        if (b == 8) s.tempo(t, 112);

        // Every pass: the piano's chord on each half bar, the bass, the harp, the cello.
        s.chord(t, piano, h.chord, 78, 2 * ticks_per_quarter - 8);
        s.chord(t + 2 * ticks_per_quarter, piano, h.chord, 66, 2 * ticks_per_quarter - 8);
        // The bass repeats the root on each beat but goes up a fifth on the third: 48, 48, 55, 48
        // over C.
        for (int q = 0; q < 4; ++q)
            s.note(t + uint32_t(q * ticks_per_quarter), bass, h.root + (q == 2 ? 7 : 0), 96,
                   ticks_per_quarter - 12);
        for (int i = 0; i < 4; ++i)
            s.note(t + uint32_t(i * eighth), harp, h.chord[size_t(i % 3)] + 12, 64, eighth);
        s.note(t, cello, h.root, 72, bar - 12);
        play_drums(s, t, pass >= 1);

        if (pass == 0 || pass == 3) s.chord(t, strings, h.chord, 60, bar - 4);
        if (pass >= 1) {
            play_tune(s, t, flute, 0, 96, step);
            for (int i = 1; i < 8; i += 2)
                s.chord(t + uint32_t(i * eighth), guitar, h.chord, 56, eighth - 8);
            // The horn holds over two bars, so it enters only on even steps; its last note ends 24
            // ticks before the final chord.
            if (step % 2 == 0) s.note(t, horn, h.chord[0], 64, 2 * bar - 24);
        }
        if (pass >= 2) {
            play_tune(s, t, clarinet, -12, 80, step);
            for (int i = 0; i < 8; ++i)
                s.note(t + uint32_t(i * eighth), vibes, h.chord[size_t(i % 3)] + 12, 52, eighth);
            s.note(t + 3 * uint32_t(eighth), marimba, h.root + 24, 70, eighth);
            s.note(t + 7 * uint32_t(eighth), marimba, h.root + 31, 64, eighth);
            s.chord(t, choir, {h.chord[0], h.chord[2]}, 54, bar - 8);
            for (int q = 0; q < 4; ++q)
                s.note(t + uint32_t(q * ticks_per_quarter), pizzicato, h.chord[size_t(q % 3)] - 12,
                       70, eighth);
        }
        if (pass == 3) {
            play_tune(s, t, oboe, 12, 70, step);
            s.chord(t, pad, h.chord, 50, bar - 4);
        }
    }

    // The ending: the tempo slows and everyone holds a C major chord.
    const uint32_t last = intro + 16 * bar;
    // These fall on the last two beats of bar 16 and on the final chord, so the slowing starts
    // before the chord does.
    s.tempo(last - 2 * ticks_per_quarter, 100);
    s.tempo(last - ticks_per_quarter, 88);
    s.tempo(last, 76);
    const std::vector<int> final_chord = {60, 64, 67, 72};
    for (int c = 0; c < 16; ++c) {
        // The chord's keys would strike percussion sounds on this channel; the drums get their own
        // notes below.
        if (c == drums) continue;
        if (c == bass || c == cello)
            s.note(last, c, 36, 96, 2 * bar - 24);
        else
            s.chord(last, c, {final_chord[size_t(c % 4)]}, 72, 2 * bar - 24);
    }
    s.chord(last, piano, final_chord, 90, 2 * bar - 24);
    s.note(last, drums, 49, 96, bar);
    s.note(last, drums, 36, 100, bar);
    return s.file(last + 2 * bar);
}

// One C major chord on the piano for two seconds at 120 beats a minute.
std::vector<uint8_t> chord_song() {
    song s;
    start_song(s, 120);
    s.program(24, 0, 0);
    s.control(24, 0, 7, 100);
    s.control(24, 0, 10, 64);
    // Starts after the settings at tick 24 and lasts 384 ticks, four beats of half a second; the
    // track ends one beat after the release, at 3 s.
    s.chord(96, 0, {60, 64, 67, 72}, 100, 4 * ticks_per_quarter);
    return s.file(6 * ticks_per_quarter);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_songs OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The folder must already exist, as opening a file does not create it. A failed first file
    // ends the run with status 1 before the second is tried.
    if (!write_file(dir + "/demo.mid", demo_song())) return 1;
    if (!write_file(dir + "/chord.mid", chord_song())) return 1;
    return 0;
}
