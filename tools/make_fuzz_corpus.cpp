// Writes the fuzz targets' seed corpus into the folder given on the command line: song/ holds
// song files for song_fuzz, startup/ the same songs behind start-up choices and key scripts for
// startup_fuzz (see tools/fuzz/startup_fuzz.cpp for that layout). Every song is made here with
// the tests' song builder, each small and each reaching a different corner of the player.
#include "../tests/song_builder.h"
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The name does double duty: main builds the output file name from it, and a start_case picks its
// song by it, so it has to be unique within songs().
struct named_song {
    const char* name;
    bytes file;
};

// Sets only the division; format, track count and tempo stay as the builder has them unless the
// caller adds to the chain.
song_builder with_division(uint16_t division) {
    song_builder song;
    song.division = division;
    return song;
}

// Takes bytes off the end of a finished file, so the sizes already written in its headers stay as
// they were and claim more than is left. Dropping more than there is gives an empty file.
bytes cut(bytes file, size_t drop) {
    file.resize(file.size() > drop ? file.size() - drop : 0);
    return file;
}

std::vector<named_song> songs() {
    std::vector<named_song> all;
    auto add = [&](const char* name, bytes file) { all.push_back({name, std::move(file)}); };

    add("note", with_division(96).event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end().file());
    // The later events carry no status byte and run on under the first 0x90; velocity 0 there
    // means note off.
    add("running_status", with_division(96)
                              .event(0, {0x90, 60, 100})
                              .event(0, {64, 100})
                              .event(0, {67, 100})
                              .event(48, {60, 0})
                              .event(0, {64, 0})
                              .event(0, {67, 0})
                              .end(1)
                              .file());
    // The note lasts 60 ticks at each of two tempos: 60/120 of 500000 us, then 60/120 of 250000
    // us, 0.375 s in all. After it come the extremes of the three-byte tempo field, with ticks
    // following each so that they count towards the time.
    add("tempo_changes", with_division(120)
                             .tempo(0, 500000)
                             .event(0, {0x91, 62, 90})
                             .tempo(60, 250000)
                             .event(60, {0x81, 62, 0})
                             .tempo(0, 1)
                             .tempo(10, 0)
                             .tempo(10, 0xFFFFFF)
                             .end(5)
                             .file());
    // The 0x41 before 0xF7 is a checksum over the four bytes ahead of it: 0x40 + 0x00 + 0x7F +
    // 0x00 is 191, 63 modulo 128, and 128 - 63 is 0x41. Changing any of the four means working it
    // out again.
    add("gs_reset", with_division(96)
                        .sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
                        .event(24, {0xC0, 0x05})
                        .event(0, {0x90, 72, 80})
                        .event(96, {0x90, 72, 0})
                        .end()
                        .file());
    // Status 0xF7 serves in both its roles: first as an escape carrying two raw bytes, then as the
    // continuation that closes a sysex begun without its own closing 0xF7.
    add("sysex_escape", with_division(96)
                            .event(0, {0xF7, 0x02, 0xF8, 0xFA})
                            .sysex(10, {0x7E, 0x7F, 0x09})
                            .event(10, {0xF7, 0x01, 0xF7})
                            .end()
                            .file());
    // The tempo event states a length of 5 where three bytes are usual, so a reader must skip by
    // the stated length to stay in step. The last note on comes after the end-of-track event.
    add("meta_events", with_division(96)
                           .event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'})
                           .event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8})
                           .event(0, {0xFF, 0x59, 0x02, 0xFF, 0x00})
                           .event(0, {0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20, 0x00, 0x00})
                           .event(0, {0x92, 50, 70})
                           .event(30, {0xFF, 0x7F, 0x00})
                           .event(30, {0x82, 50, 0})
                           .end()
                           .event(0, {0x92, 51, 70})
                           .file());
    add("strips", [] {
        song_builder song = with_division(48);
        // Each channel gets its own values, all kept below 128 as data bytes must be: at channel
        // 15 volume is 120, pan 7, program 105 and note 55.
        for (uint8_t channel = 0; channel < 16; ++channel) {
            song.event(0, {uint8_t(0xB0 | channel), 7, uint8_t(channel * 8)});
            song.event(0, {uint8_t(0xB0 | channel), 10, uint8_t(127 - channel * 8)});
            song.event(0, {uint8_t(0xC0 | channel), uint8_t(channel * 7)});
            song.event(0, {uint8_t(0x90 | channel), uint8_t(40 + channel), 127});
        }
        song.event(24, {0xD0, 0x40}).event(0, {0xE0, 0x00, 0x40}).event(0, {0xA0, 40, 10});
        // Only the first release waits; the other fifteen have delta 0 and fall on the same tick.
        for (uint8_t channel = 0; channel < 16; ++channel)
            song.event(channel == 0 ? 48 : 0, {uint8_t(0x80 | channel), uint8_t(40 + channel), 0});
        return song.end().file();
    }());
    // The event {61, 100} has no status byte and follows system messages, so it tests which status
    // a reader still holds after them.
    add("system_common", with_division(96)
                             .event(0, {0x90, 60, 100})
                             .event(0, {0xF1, 0x10})
                             .event(0, {0xF2, 0x00, 0x10})
                             .event(0, {0xF3, 0x01})
                             .event(0, {0xF6})
                             .event(0, {0xF8})
                             .event(0, {0xFE})
                             .event(10, {61, 100})
                             .event(10, {0xF9})
                             .end()
                             .file());
    // 0x0FFFFFFF is the largest delta that four variable-length bytes can hold, about 16 days at
    // 96 ticks a beat and the default 500000 us; 0x7F is the largest that fits in one.
    add("long_delta", with_division(96)
                          .event(0x0FFFFFFF, {0x90, 60, 100})
                          .event(0x7F, {0x80, 60, 0})
                          .end()
                          .file());
    add("division_480",
        with_division(480).event(0, {0x90, 60, 1}).event(480, {0x80, 60, 0}).end().file());
    // The largest division with the top bit clear, which is still read as ticks per beat.
    add("division_32767",
        with_division(32767).event(0, {0x90, 60, 1}).event(20000, {0x80, 60, 0}).end().file());
    // Zero ticks per beat leaves a tick with no defined length, as the tempo is divided by this
    // number.
    add("division_0",
        with_division(0).event(0, {0x90, 60, 1}).event(2, {0x80, 60, 0}).end().file());
    // A set top bit selects SMPTE time: 0xE7 is -25, for 25 frames a second, and 0x28 is 40 ticks
    // a frame, so a tick is 1 ms whatever the tempo.
    add("division_smpte",
        with_division(0xE728).event(0, {0x90, 60, 1}).event(2, {0x80, 60, 0}).end().file());
    // A tick lasts 1831 / 120, about 15.3 us, so the 2000 ticks of the note pass in some 30 ms.
    add("fast_tempo", with_division(120)
                          .tempo(0, 1831)
                          .event(0, {0x90, 60, 100})
                          .event(2000, {0x80, 60, 0})
                          .end()
                          .file());
    add("no_end_of_track",
        with_division(96).event(0, {0x90, 60, 100}).event(24, {0x80, 60, 0}).file());
    add("cut_in_event",
        cut(with_division(96).event(0, {0x90, 60, 100}).event(24, {0x80, 60, 0}).file(), 1));
    // Both raw bytes have the continuation bit set, so the delta time never reaches its last byte.
    add("cut_in_delta", with_division(96).event(0, {0x90, 60, 100}).raw({0x81, 0x80}).file());
    add("cut_in_sysex", cut(with_division(96).sysex(0, {0x41, 0x10, 0x42, 0x12, 0xF7}).file(), 2));
    // Of the three tempo bytes 0x07 0xA1 0x20 just the first remains.
    add("cut_in_meta", cut(with_division(96).tempo(0, 500000).file(), 2));
    add("format_1", [] {
        song_builder song = with_division(96);
        song.format = 1;
        song.tracks = 2;
        bytes file = song.tempo(0, 400000).end().file();
        bytes second =
            with_division(96).event(0, {0x90, 64, 90}).event(96, {0x80, 64, 0}).end().file();
        // Skips the second file's 14-byte header chunk, so its track chunk alone follows the
        // first; song.tracks = 2 above must match.
        file.insert(file.end(), second.begin() + 14, second.end());
        return file;
    }());
    // An empty track is 12 bytes, 8 of chunk header and 4 of end-of-track event, which leaves the
    // 14-byte file header.
    add("header_only", cut(with_division(96).end().file(), 12));
    add("bad_track_tag", [] {
        bytes file = with_division(96).event(0, {0x90, 60, 100}).end().file();
        // Byte 17 is the last letter of the MTrk tag, which starts right after the 14-byte header.
        file[17] = 'X';
        return file;
    }());
    add("not_midi", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'});
    add("notes_left_on", with_division(96)
                             .event(0, {0x90, 60, 100})
                             .event(0, {0x99, 36, 100})
                             .event(0, {0xB0, 64, 127})
                             .end(96 * 3)
                             .file());
    add("controller_last",
        with_division(96).event(0, {0xB0, 7, 100}).event(0, {0xB0, 10, 20}).end(10).file());
    // 40 notes of 48 ticks with 39 gaps of 48 make 3792 ticks, 19.75 s at the default tempo. That
    // outlasts the 12 s default limit, which the time_limit case relies on.
    add("long_song", [] {
        song_builder song = with_division(96);
        for (int beat = 0; beat < 40; ++beat)
            song.event(beat == 0 ? 0 : 48, {0x90, uint8_t(48 + beat % 24), 90})
                .event(48, {0x80, uint8_t(48 + beat % 24), 0});
        return song.end().file();
    }());
    return all;
}

// A start-up seed: the choices byte, the time limit byte, the script's item bytes, the song.
struct start_case {
    const char* name;
    const char* song;
    // Flags may use the upper four bits only, since main puts the item count in the lower four.
    uint8_t choices; // without the item count
    std::vector<uint8_t> items;
    uint8_t time_limit = 239; // in steps of 50 ms, less one: 12 s
};

// Item numbers as startup_fuzz reads them.
enum item : uint8_t {
    f10,
    up,
    down,
    left,
    right,
    tab,
    f1,
    f9,
    yes,
    no,
    esc,
    wait_20ms,
    wait_250ms,
    wait_1s,
    wait_4s,
    until_stopped
};
// The two name flags share a two-bit field, in which asked_exactly is both bits set, so named_std
// | named_bare would mean asked_exactly.
constexpr uint8_t port_2 = 0x10, asked_exactly = 0x60, named_std = 0x20, named_bare = 0x40,
                  before_midnight = 0x80;

// Some limits are tuned to their scripts: limit_on_the_way_out allows (20 + 1) * 50 = 1050 ms
// against waits of 1020 ms. mixer_keys already has the full 15 items.
const start_case start_cases[] = {
    {"quit_at_once", "note", 0, {f9, yes}},
    {"play_and_quit", "note", 0, {f10, wait_1s, f9, yes}},
    {"play_to_the_end", "note", 0, {f10, wait_4s, f9, yes}},
    {"quit_while_playing", "long_song", 0, {f10, wait_1s, f9, yes}},
    {"toggle_twice", "long_song", port_2, {f10, wait_250ms, f10, wait_250ms, f10, f9, yes}},
    {"mixer_keys",
     "strips",
     0,
     {f10, up, up, down, left, left, right, tab, tab, wait_250ms, tab, f9, no, f9, yes}},
    {"about_box", "note", 0, {f1, esc, f10, f1, wait_1s, esc, f9, yes}},
    {"wait_for_the_stop", "note", 0, {f10, until_stopped, f9, yes}},
    {"script_used_up", "notes_left_on", 0, {f10, wait_1s}},
    {"used_up_in_a_dialog", "long_song", 0, {f10, f9}},
    {"time_limit", "long_song", 0, {f10, wait_4s, wait_4s, wait_4s, wait_4s}},
    {"limit_on_the_way_out", "long_song", 0, {f10, wait_1s, wait_20ms}, 20},
    {"limit_at_the_panel", "note", 0, {f10}, 0},
    {"before_midnight", "note", before_midnight, {f10, wait_4s, f9, yes}},
    {"std_name", "running_status", named_std, {f10, wait_1s, f9, yes}},
    {"bare_name", "tempo_changes", named_bare, {f10, wait_1s, f9, yes}},
    {"exact_name", "gs_reset", asked_exactly | port_2, {f10, wait_1s, f9, yes}},
    {"fails_the_check", "not_midi", 0, {f9, yes}},
    {"empty_file", "", 0, {f9, yes}},
    {"format_1", "format_1", 0, {f10, wait_1s, f9, yes}},
    {"fast_tempo", "fast_tempo", 0, {f10, wait_250ms, f9, yes}},
    {"controller_last", "controller_last", 0, {f10, until_stopped, f10, wait_20ms, f9, yes}},
};

bool write(const std::filesystem::path& path, const bytes& content) {
    song_builder::write_bytes(path.string(), content);
    // Reads the size back from disk to catch a short write; file_size throws if the file isn't
    // there.
    return std::filesystem::file_size(path) == content.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "song");
    std::filesystem::create_directories(root / "startup");
    const std::vector<named_song> all = songs();
    for (const named_song& s : all)
        if (!write(root / "song" / (std::string(s.name) + ".mid"), s.file)) return 1;
    for (const start_case& c : start_cases) {
        // A sixteenth item would carry into 0x10, the port_2 flag.
        if (c.items.size() > 15) return 1; // the count has four bits
        // For quit_at_once this gives 0x02, 239, 7, 8, then the bytes of the song "note".
        bytes input = {uint8_t(c.choices | c.items.size()), c.time_limit};
        input.insert(input.end(), c.items.begin(), c.items.end());
        // A song name that matches nothing adds no bytes and is not reported, so a misspelt one
        // yields a seed without a song.
        for (const named_song& s : all)
            if (std::string(s.name) == c.song)
                input.insert(input.end(), s.file.begin(), s.file.end());
        if (!write(root / "startup" / c.name, input)) return 1;
    }
    return 0;
}
