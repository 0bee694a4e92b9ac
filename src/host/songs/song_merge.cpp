// Merging a format 1 file's tracks into one format 0 track: each track read into timed events,
// all of them ordered by tick, written out with the one End of Track.
#include "host/songs/song_merge.h"
#include "host/songs/track_reader.h"
#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// The largest time a MIDI file's quantity of four bytes holds.
constexpr uint64_t max_delta_ticks = 0x0FFFFFFF;

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool tag_is(const std::vector<uint8_t>& file, size_t at, const char* tag) {
    return std::equal(tag, tag + 4, file.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char t, uint8_t b) { return static_cast<uint8_t>(t) == b; });
}

// Where a track's data lie in the file.
struct byte_span {
    size_t begin, end;
};

// Reads the header chunk and walks the chunks after it; the data of each "MTrk" chunk, cut to
// what the file holds, go to `tracks`.
bool walk_chunks(const std::vector<uint8_t>& file, midi_header& header,
                 std::vector<byte_span>& tracks) {
    if (file.size() < 14 || !tag_is(file, 0, "MThd")) return false;
    const uint64_t header_length = read_be32(&file[4]);
    if (header_length < 6 || 8 + header_length > file.size()) return false;
    header.format = static_cast<uint16_t>(file[8] << 8 | file[9]);
    header.tracks_declared = static_cast<uint16_t>(file[10] << 8 | file[11]);
    header.division = static_cast<int16_t>(file[12] << 8 | file[13]);
    tracks.clear();
    for (uint64_t at = 8 + header_length; at + 8 <= file.size();) {
        const uint64_t length = read_be32(&file[at + 4]);
        const uint64_t data = at + 8;
        if (tag_is(file, at, "MTrk"))
            tracks.push_back(
                {data, static_cast<size_t>(std::min<uint64_t>(data + length, file.size()))});
        at = data + length;
    }
    header.track_chunks = static_cast<int>(tracks.size());
    return true;
}

void put_varlen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// One event of the merge: its tick and where its bytes lie in the pool.
struct timed_event {
    uint64_t tick;
    size_t offset, length;
};

// Adds the events of one track to `events`, their bytes to `pool`; returns the tick at which
// the track ends: its End of Track, otherwise its last whole event.
uint64_t read_track(const std::vector<uint8_t>& file, byte_span span,
                    std::vector<timed_event>& events, std::vector<uint8_t>& pool) {
    // The merged file is read by other programs too: F7 stays the escape it is to them, kept
    // whole with its length. Read as the player reads it (one byte, then its length taken for a
    // delta time), its bytes would be written out again as other events, which those programs
    // would then play.
    track_reader reader(file, span.begin, span.end, f7_reading::escape_with_length);
    track_event e;
    uint64_t last_tick = 0;
    while (reader.next(e)) {
        const size_t start = pool.size();
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(e.data);
        pool.push_back(e.status);
        if (e.status < 0xF0) {
            for (uint32_t i = 0; i < e.length; ++i) pool.push_back(data[i] & 0x7F);
        } else {
            if (e.status == 0xFF) pool.push_back(e.meta_type);
            put_varlen(pool, e.length);
            pool.insert(pool.end(), data, data + e.length);
        }
        events.push_back({e.tick, start, pool.size() - start});
        last_tick = e.tick;
    }
    return reader.ended_by_end_of_track() ? reader.end_tick() : last_tick;
}

} // namespace

bool read_midi_header(const std::vector<uint8_t>& file, midi_header& header) {
    midi_header read;
    std::vector<byte_span> tracks;
    if (!walk_chunks(file, read, tracks)) return false;
    header = read;
    return true;
}

bool first_track_holds_notes(const std::vector<uint8_t>& file) {
    midi_header header;
    std::vector<byte_span> tracks;
    if (!walk_chunks(file, header, tracks) || tracks.empty()) return false;
    track_reader reader(file, tracks[0].begin, tracks[0].end);
    track_event e;
    while (reader.next(e))
        if ((e.status & 0xF0) == 0x90 && e.length == 2 && (file[e.data + 1] & 0x7F) != 0)
            return true;
    return false;
}

bool merge_tracks(const std::vector<uint8_t>& file, std::vector<uint8_t>& merged,
                  std::string& error) {
    midi_header header;
    std::vector<byte_span> tracks;
    if (!walk_chunks(file, header, tracks)) {
        error = "not a Standard MIDI File";
        return false;
    }
    if (header.format == 0) {
        error = "format 0 has one track already";
        return false;
    }
    if (header.format != 1) {
        error = "format " + std::to_string(header.format) + " is not merged";
        return false;
    }
    if (tracks.empty()) {
        error = "no track chunks";
        return false;
    }

    std::vector<timed_event> events;
    std::vector<uint8_t> pool;
    uint64_t end_tick = 0;
    for (const byte_span& span : tracks)
        end_tick = std::max(end_tick, read_track(file, span, events, pool));
    // Events went in track by track, each track in file order: a stable sort by tick alone
    // breaks ties by track, then by place in the track.
    std::stable_sort(events.begin(), events.end(),
                     [](const timed_event& a, const timed_event& b) { return a.tick < b.tick; });

    std::vector<uint8_t> track;
    uint64_t now = 0;
    auto put_delta = [&](uint64_t tick) {
        if (tick - now > max_delta_ticks) return false;
        put_varlen(track, static_cast<uint32_t>(tick - now));
        now = tick;
        return true;
    };
    for (const timed_event& e : events) {
        if (!put_delta(e.tick)) {
            error = "events lie too far apart for one track";
            return false;
        }
        track.insert(track.end(), pool.begin() + static_cast<std::ptrdiff_t>(e.offset),
                     pool.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length));
    }
    if (!put_delta(end_tick)) {
        error = "events lie too far apart for one track";
        return false;
    }
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    if (track.size() > 0xFFFFFFFFu) {
        error = "the merged track is too long";
        return false;
    }

    const auto division = static_cast<uint16_t>(header.division);
    const auto length = static_cast<uint32_t>(track.size());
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
                                uint8_t(division >> 8),
                                uint8_t(division),
                                'M',
                                'T',
                                'r',
                                'k',
                                uint8_t(length >> 24),
                                uint8_t(length >> 16),
                                uint8_t(length >> 8),
                                uint8_t(length)};
    out.insert(out.end(), track.begin(), track.end());
    merged = std::move(out);
    return true;
}
