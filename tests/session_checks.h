// For the tests of several songs in one run: songs told apart by their channel, and a capture
// read as the songs that went through it, one opening of the port each.
#pragma once
#include "player_checks.h"
#include "song_builder.h"
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// A song of `notes` notes of `key` on `channel`, a note every half second at 60 beats a minute
// (96 ticks to the quarter), each held a quarter second and ended by a Note On of velocity 0 in
// running status.
inline song_builder marked_song(int channel, int key, int notes) {
    song_builder song;
    song.division = 96;
    song.event(0, {uint8_t(0xC0 | channel), 0});
    for (int i = 0; i < notes; ++i)
        song.event(i == 0 ? 0 : 24, {uint8_t(0x90 | channel), uint8_t(key), 100})
            .event(24, {uint8_t(key), 0});
    return song.end();
}

// An organ note held by the sustain pedal past its Note Off, then a second note at 1.5 s (60
// beats a minute, 96 ticks to the quarter), the pedal let go at 2 s and the end at 3 s.
inline song_builder pedal_song() {
    song_builder song;
    song.division = 96;
    song.event(0, {0xC0, 16})
        .event(0, {0xB0, 64, 127})
        .event(10, {0x90, 60, 100})
        .event(20, {0x80, 60, 64})
        .event(114, {0x90, 64, 100})
        .event(48, {0x80, 64, 64})
        .event(0, {0xB0, 64, 0});
    return song.end(96);
}

// One line of a capture: a byte, or a settings report.
struct capture_line {
    bool settings;
    std::string text; // the settings as written, after "# "
    line_byte byte;
};

inline std::vector<capture_line> read_capture_lines(const std::string& path) {
    std::vector<capture_line> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) {
            lines.push_back({true, line.substr(2), {}});
            continue;
        }
        unsigned long long time = 0;
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%llu %x", &time, &value) == 2)
            lines.push_back({false, {}, {time, uint8_t(value)}});
    }
    return lines;
}

// The bytes each opening of the port at 38400 bit/s carried, one song's run each.
inline std::vector<std::vector<line_byte>>
songs_on_the_line(const std::vector<capture_line>& lines) {
    std::vector<std::vector<line_byte>> songs;
    bool open = false;
    for (const capture_line& l : lines) {
        if (l.settings) {
            open = l.text.rfind("38400", 0) == 0;
            if (open) songs.emplace_back();
        } else if (open) {
            songs.back().push_back(l.byte);
        }
    }
    return songs;
}

// The channel of the first note of a song's bytes, or -1.
inline int channel_of(const std::vector<line_byte>& song) {
    for (const channel_message& m : read_messages(song))
        if ((m.status & 0xF0) == 0x90) return m.status & 0x0F;
    return -1;
}

inline std::vector<int> channels_of(const std::vector<std::vector<line_byte>>& songs) {
    std::vector<int> channels;
    for (const auto& song : songs) channels.push_back(channel_of(song));
    return channels;
}

// Whether the capture at `path` has `count` songs so far, the last with its first note on
// `channel`. A song is shown playing once the port opens, a timer tick before its first note:
// a key that ends the song is typed once the note is on the line. A real-time capture is
// written within a second or so of its line.
inline bool capture_has_songs(const std::string& path, size_t count, int channel) {
    const auto songs = songs_on_the_line(read_capture_lines(path));
    return songs.size() == count && channel_of(songs.back()) == channel;
}

// Where All Notes Off on `channel` (Bn 7B 00) begins in the bytes, from `from`; their size when
// there is none.
inline size_t all_notes_off_at(const std::vector<line_byte>& bytes, int channel, size_t from = 0) {
    for (size_t i = from; i + 2 < bytes.size(); ++i)
        if (bytes[i].value == (0xB0 | channel) && bytes[i + 1].value == 0x7B &&
            bytes[i + 2].value == 0x00)
            return i;
    return bytes.size();
}
