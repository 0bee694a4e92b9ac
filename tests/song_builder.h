// Builds Standard MIDI Files for the tests, byte by byte.
#pragma once
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

// Collects one track's event bytes in `track` through calls that return the builder, so events can
// be chained in file order, and then wraps them in a header and track chunk. Nothing is validated
// and no end-of-track event is added, so a caller ends the track with end() or leaves it open on
// purpose. file() hands a copy of the builder to file_of(), which also joins several builders into
// one file, and write() puts the result on disk.
struct song_builder {
    uint16_t format = 0;
    uint16_t tracks = 1;
    uint16_t division = 96;
    std::vector<uint8_t> track;

    static void put_varlen(std::vector<uint8_t>& out, uint32_t value) {
        // Seven bits go in each group, so 32 bits need at most five groups. They are collected
        // lowest first and written highest first: 200 gives groups 0x48 and 0x01, written as 0x81
        // 0x48.
        uint8_t groups[5];
        int n = 0;
        // The test comes after the body so that zero still yields one group, the byte 0x00.
        do {
            groups[n++] = value & 0x7F;
            value >>= 7;
        } while (value != 0);
        while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
        // The last byte keeps its top bit clear, which is how a reader knows the number ends.
        out.push_back(groups[0]);
    }

    // A delta time, then the event's bytes as they stand in the file.
    song_builder& event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
        put_varlen(track, delta);
        track.insert(track.end(), bytes);
        return *this;
    }
    // Adds no delta time, so it can continue an event with running status or place bytes that
    // event() could not.
    song_builder& raw(std::initializer_list<uint8_t> bytes) {
        track.insert(track.end(), bytes);
        return *this;
    }
    song_builder& tempo(uint32_t delta, uint32_t us_per_quarter) {
        // The tempo is three bytes, highest first: 500000 is 0x07A120 and becomes 07 A1 20. Bits
        // above the 24th are dropped.
        return event(delta, {0xFF, 0x51, 0x03, uint8_t(us_per_quarter >> 16),
                             uint8_t(us_per_quarter >> 8), uint8_t(us_per_quarter)});
    }
    song_builder& sysex(uint32_t delta, const std::vector<uint8_t>& data) {
        put_varlen(track, delta);
        track.push_back(0xF0);
        // The length counts the bytes of `data` and not the 0xF0, so a closing 0xF7 has to be part
        // of `data`.
        put_varlen(track, static_cast<uint32_t>(data.size()));
        track.insert(track.end(), data.begin(), data.end());
        return *this;
    }
    song_builder& end(uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }

    // `tracks` goes in as the declared count, so a test can make the header disagree with the
    // single chunk that follows.
    std::vector<uint8_t> file() const { return file_of(format, division, {*this}, tracks); }

    // A file of one track chunk for each builder's track, in order; the header declares
    // `declared` tracks, or as many as there are chunks.
    static std::vector<uint8_t> file_of(uint16_t format, uint16_t division,
                                        const std::vector<song_builder>& chunks,
                                        int declared = -1) {
        std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
        // A negative value asks for the real count; zero is a valid declaration and is written as
        // it stands.
        const auto count = static_cast<uint16_t>(declared < 0 ? chunks.size() : declared);
        for (uint16_t word : {format, count, division}) {
            out.push_back(static_cast<uint8_t>(word >> 8));
            out.push_back(static_cast<uint8_t>(word));
        }
        for (const song_builder& chunk : chunks) put_chunk(out, "MTrk", chunk.track);
        return out;
    }
    // A chunk: its four-letter type, its length, its bytes.
    static void put_chunk(std::vector<uint8_t>& out, const char* type,
                          const std::vector<uint8_t>& bytes) {
        const auto length = static_cast<uint32_t>(bytes.size());
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                               uint8_t(length)});
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    void write(const std::string& path) const { write_bytes(path, file()); }

    static void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of this statement, so the file can be read as
        // soon as the call returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
};
