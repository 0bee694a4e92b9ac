// The host's track reader and the song length made from it, against the player itself: each
// song is loaded through DOS and played by the playback engine in virtual time, and what the
// reader yields is held against what went out on the line, the length against the player's
// Total Step, its Calc. Time and the time from the port's opening to the stop.
#include "case_names.h"
#include "console/channel_strips.h"
#include "host/line/midi_reader.h"
#include "host/songs/song_files.h"
#include "host/songs/song_length.h"
#include "host/songs/track_reader.h"
#include "machine/cpu.h"
#include "pc/tempo_speed.h"
#include "pc/tempo_timer.h"
#include "scratch_dir.h"
#include "sequencer/playback.h"
#include "serial_recorder.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include "song_builder.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

static_assert(program_image_bytes == program_image_size, "the host cuts where the image ends");

using bytes = std::vector<uint8_t>;

// What the player did with a song it loaded and played from the start until it stopped.
struct played_song {
    bytes file; // as the host serves it to the program
    std::vector<serial_recorder::sent_byte> line;
    machine_time opened = 0; // the port opened
    bool stopped = false;    // the track ended and playback stopped by itself
    uint32_t total_steps = 0;
    int16_t tempo_bpm = 0, file_time_base = 0;
};

played_song play(const bytes& file, machine_time limit = 600 * units_per_second,
                 int16_t speed = 1000) {
    const std::string path = scratch_dir() + "/song.mid";
    song_builder::write_bytes(path, file);
    serial_recorder com1, com2;
    song_files files;
    start_recorded_machine(com1, com2, song_file_system(files));
    reset_program_globals();
    speed_per_mille = speed;
    allocate_song_buffer();
    played_song p;
    EXPECT_EQ(load_song(path.c_str()), 1);
    EXPECT_EQ(check_song(), 0);
    for (channel_strip& s : channel_strips) s.enabled = 1;
    toggle_playback();
    EXPECT_TRUE(machine_port_open(&p.opened));
    while (playing && machine_now() < limit) {
        service_playback();
        cpu_relax();
    }
    p.stopped = !playing;
    p.total_steps = total_steps;
    p.tempo_bpm = tempo_bpm;
    p.file_time_base = file_time_base;
    release_song();
    machine_shutdown();
    reset_program_globals();
    p.file = files.opened_bytes;
    p.line = com1.sent;
    return p;
}

// Where the stop's reset begins on the line: its last 111 bytes, and the status byte before
// them unless running status left it out.
machine_time stop_start(const std::vector<serial_recorder::sent_byte>& line) {
    if (line.size() < 111) return 0;
    const size_t first = line.size() - 111;
    return first > 0 && line[first - 1].value == 0xB0 ? line[first - 1].start : line[first].start;
}

struct song_case {
    std::string name;
    bytes file;
    bool constant_tempo = true; // its Calc. Time is its length
};
void PrintTo(const song_case& c, std::ostream* os) {
    *os << c.name;
}

song_builder song(uint16_t division = 96) {
    song_builder s;
    s.division = division;
    return s;
}

std::vector<song_case> song_cases() {
    std::vector<song_case> cases = {
        {"F7 is one byte, its length then read as a delta time",
         song()
             .event(0, {0x90, 0x3C, 0x64})
             .event(16, {0xF7})
             .raw({0x05, 0x3C, 0x00}) // a delta of 5, a note off in running status
             .end(32)
             .file()},
        {"an F7 escape as other programs write it",
         song()
             .event(0, {0x90, 0x3C, 0x64})
             .event(8, {0xF7, 0x02, 0x3E, 0x64}) // to the player: a delta of 2, a note on
             .end(48)
             .file()},
        {"running status lasts across meta and system exclusive events",
         song()
             .event(0, {0x90, 0x3C, 0x64})
             .event(16, {0xFF, 0x01, 0x02, 0x41, 0x42})
             .event(16, {0x3C, 0x00})
             .sysex(16, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
             .event(16, {0x3E, 0x60})
             .event(16, {0xFF, 0x06, 0x00})
             .event(16, {0x3E, 0x00})
             .end(48)
             .file()},
        {"a data byte with no status is stepped over and its delta counted",
         song()
             .event(16, {0x40})
             .raw({0x60, 0x90, 0x3C, 0x64}) // a delta of 96, a note
             .event(48, {0x80, 0x3C, 0x00})
             .end(16)
             .file()},
        {"a delta time cut off by the end of the file is not counted",
         song()
             .event(0, {0x90, 0x3C, 0x64})
             .event(40, {0xFF, 0x01, 0x01, 0x41})
             .raw({0x83})
             .file()},
        {"an event cut off by the end of the file still has its delta counted",
         song().event(0, {0x90, 0x3C, 0x64}).event(48, {0xF0, 0x05, 0x01}).file()},
        {"an empty track ends on the first interrupt", song().end(0).file()},
        {"Set Tempo changes the rate from its interrupt on",
         song()
             .tempo(0, 500000)
             .event(0, {0x90, 0x3C, 0x64})
             .event(96, {0x3C, 0x00})
             .tempo(96, 250000)
             .event(0, {0x3E, 0x64})
             .event(96, {0x3E, 0x00})
             .tempo(48, 1000000)
             .end(96)
             .file(),
         false},
        {"Set Tempo among notes and system exclusive",
         song()
             .event(0, {0x90, 0x3C, 0x64})
             .tempo(96, 500000)
             .event(96, {0x80, 0x3C, 0x00})
             .sysex(48, {0x7E, 0x7F, 0xF7})
             .end(96)
             .file(),
         false},
        {"Set Tempo takes the three bytes after its length whatever the length says",
         song()
             .tempo(0, 500000)
             .event(0, {0xC0, 0x05})
             .event(16, {0xFF, 0x51, 0x01, 0x0F}) // 0F 42 40: a beat a second
             .raw({0x42, 0x40})                   // a delta of 66, a program change
             .event(32, {0xFF, 0x51, 0x04, 0x03, 0xD0, 0x90, 0x00})
             .end(96)
             .file(),
         false},
        {"Set Tempo of 0, of 32768 beats a minute and one the file cuts off are ignored",
         song()
             .event(0, {0xC0, 0x05})
             .tempo(10, 0)
             .tempo(10, 1831)
             .event(40, {0xC0, 0x06})
             .raw({0x10, 0xFF, 0x51, 0x00, 0x05, 0x90}) // its three bytes run past the end
             .file()},
        {"Set Tempo of 32751 beats a minute is taken",
         song().event(0, {0xC0, 0x05}).tempo(10, 1832).end(2000).file(), false},
        {"a time base of 480 is halved twice, four ticks an interrupt",
         song(480)
             .tempo(0, 500000)
             .event(0, {0x90, 0x3C, 0x64})
             .event(481, {0x3C, 0x00})
             .tempo(479, 400000)
             .end(1001)
             .file(),
         false},
        {"a time base of 1000 becomes 62 at sixteen ticks an interrupt",
         song(1000).event(0, {0xC0, 0x01}).event(1999, {0xC0, 0x02}).end(2001).file()},
        {"a time base in SMPTE frames times each tick at the slowest count",
         song(0xE728).event(0, {0xC0, 0x01}).end(20).file(), false},
    };
    // F1 to F6 are stepped over by their sizes, and running status lasts across them.
    for (const bytes& system : {bytes{0xF1}, bytes{0xF2, 0x01, 0x02}, bytes{0xF3, 0x05},
                                bytes{0xF4}, bytes{0xF5}, bytes{0xF6}}) {
        song_builder s = song();
        s.event(0, {0x90, 0x3C, 0x64});
        song_builder::put_varlen(s.track, 16);
        s.track.insert(s.track.end(), system.begin(), system.end());
        s.raw({0x30, 0x3C, 0x00}).end(48);
        char name[64];
        std::snprintf(name, sizeof name, "%02X is stepped over by its size", system[0]);
        cases.push_back({name, s.file()});
    }
    // A file beyond what the image holds ends where the image does: the sysex is cut off.
    bytes large(140000, 0x11);
    large.back() = 0xF7;
    cases.push_back({"a song longer than the image ends where the image does",
                     song().event(0, {0xC0, 0x01}).sysex(96, large).end(96).file()});
    return cases;
}

class AgainstThePlayer : public ::testing::TestWithParam<song_case> {};

// The messages of a line, or of what the reader yields: a channel message's status and data, a
// system exclusive message from its F0 to its F7.
using message_list = std::vector<bytes>;

message_list line_messages(const std::vector<serial_recorder::sent_byte>& line) {
    message_list messages;
    midi_reader reader;
    midi_message m;
    for (const auto& b : line) {
        if (!midi_read_byte(reader, b.value, m)) continue;
        bytes message{m.status};
        if (m.status == 0xF0) {
            message.insert(message.end(), m.sysex, m.sysex + m.sysex_length);
            message.push_back(0xF7);
        } else {
            message.insert(message.end(), m.data, m.data + m.data_count);
        }
        messages.push_back(message);
    }
    return messages;
}

TEST_P(AgainstThePlayer, TheReaderYieldsWhatThePlayerSends) {
    const played_song p = play(GetParam().file);
    ASSERT_TRUE(p.stopped);
    message_list read;
    track_reader reader(p.file, 22, std::min(p.file.size(), size_t{program_image_bytes}));
    track_event e;
    while (reader.next(e)) {
        const uint8_t* data = p.file.data() + e.data;
        if (e.status < 0xF0) {
            bytes message{e.status};
            for (uint32_t i = 0; i < e.length; ++i) message.push_back(data[i] & 0x7F);
            read.push_back(message);
        } else if (e.status == 0xF0) {
            bytes message{0xF0};
            message.insert(message.end(), data, data + e.length);
            read.push_back(message);
        }
    }
    EXPECT_EQ(reader.end_tick(), p.total_steps);
    // Then the stop's reset: three controllers on each channel.
    for (uint8_t n = 0; n < 16; ++n)
        for (uint8_t controller : {0x78, 0x79, 0x7B})
            read.push_back({uint8_t(0xB0 + n), controller, 0x00});
    EXPECT_EQ(read, line_messages(p.line));
}

TEST_P(AgainstThePlayer, TheSongLengthIsThePlayersSchedule) {
    const played_song p = play(GetParam().file);
    ASSERT_TRUE(p.stopped);
    // Played with the program's own image, which cuts the long song.
    const song_timing timing = time_song(p.file, program_image_bytes);
    ASSERT_TRUE(timing.ends);
    EXPECT_EQ(timing.ticks, p.total_steps);
    // The track ends on the interrupt that stops playback: the stop's reset goes out then.
    const machine_time played_units = stop_start(p.line) - p.opened;
    EXPECT_EQ(timing.clocks * units_per_timer_clock, played_units);
    EXPECT_NEAR(song_seconds(p.file, program_image_bytes), double(played_units) / units_per_second,
                1e-9);
    if (GetParam().constant_tempo) {
        // The report's Calc. Time: the steps at the final tempo, in the file's time base. It
        // leaves out the rounding of the timer's count, of the time base and of the interrupts.
        ASSERT_EQ(p.tempo_bpm, 60);
        const double calc_seconds = p.total_steps * 60.0 / p.file_time_base / p.tempo_bpm;
        EXPECT_NEAR(song_seconds(p.file, program_image_bytes), calc_seconds,
                    0.01 * calc_seconds + 0.025);
    }
}

// At other speeds the length is the player's schedule at that speed too, the timer's count
// clamped where the speed would take it past 16 bits.
TEST_P(AgainstThePlayer, TheSongLengthAtAnotherSpeedIsThePlayersSchedule) {
    for (const int16_t speed : {250, 1500, 4000}) {
        SCOPED_TRACE(speed);
        const played_song p = play(GetParam().file, 2400 * units_per_second, speed);
        ASSERT_TRUE(p.stopped);
        const song_timing timing = time_song(p.file, program_image_bytes, speed);
        ASSERT_TRUE(timing.ends);
        EXPECT_EQ(timing.ticks, p.total_steps);
        EXPECT_EQ(timing.clocks * units_per_timer_clock, stop_start(p.line) - p.opened);
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, AgainstThePlayer, ::testing::ValuesIn(song_cases()),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(SongLength, ADeltaThePlayerNeverCountsDownHasNoEnd) {
    // 2^31 ticks: beyond the player's signed count, so it waits on it for ever.
    const bytes file =
        song().event(0, {0xC0, 0x01}).raw({0x88, 0x80, 0x80, 0x80, 0x00, 0xC0, 0x02}).end(0).file();
    const played_song p = play(file, 30 * units_per_second);
    EXPECT_FALSE(p.stopped);
    EXPECT_FALSE(time_song(file).ends);
    EXPECT_TRUE(std::isinf(song_seconds(file)));
}

TEST(SongLength, WhatTheProgramWouldNotLoadHasNoLength) {
    const bytes file = song().event(0, {0x90, 0x3C, 0x64}).end(96).file();
    EXPECT_GT(song_seconds(file), 0.9);
    bytes no_track = file;
    no_track[14] = 'X';
    EXPECT_EQ(song_seconds(no_track), 0.0);
    EXPECT_EQ(song_seconds(bytes(file.begin(), file.begin() + 17)), 0.0);
    EXPECT_EQ(song_seconds(bytes(40, 0)), 0.0);
    EXPECT_EQ(song_seconds({}), 0.0);
}

} // namespace
