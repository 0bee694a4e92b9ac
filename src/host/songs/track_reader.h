// A MIDI track read as the player reads it, event by event with the tick of each: the one reader
// of track events on the host side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// How an F7 byte is read. The player steps over it as one byte, as it steps over F1 to FE. A
// file that other programs read too may keep it as a Standard MIDI File's escape instead: F7,
// a length and that many bytes, like F0.
enum class f7_reading { one_byte, escape_with_length };

// One event. A channel message comes with its status byte (running status put back) and its one
// or two data bytes as they stand in the file; system exclusive (F0, or F7 read as an escape)
// and meta events (FF) with the bytes after their length.
struct track_event {
    uint64_t tick = 0;     // from the track's start
    uint8_t status = 0;    // the channel status, 0xF0, 0xF7 or 0xFF
    uint8_t meta_type = 0; // for 0xFF
    size_t data = 0;       // where the data bytes begin in the file
    uint32_t length = 0;   // how many: 1 or 2 for a channel message
};

// Reads the bytes [begin, end) of `file` as a track, as the player does:
// - running status is set by channel messages only and lasts across meta and system
//   exclusive events; a data byte with no status in effect is stepped over, its delta counted;
// - F0 (and F7 read as an escape) takes a length, FF a type and a length;
// - F1 to FE are no events of the track and are stepped over by fixed sizes: F2 three bytes,
//   F3 two, the others one; their delta times count;
// - every read is bounded by `end`: an event or a delta time that would run past it ends the
//   track, and nothing of it is yielded.
// The track the player plays of a song file: it loads what its image of `image_bytes` holds,
// finds the tags at their places (nothing beyond the file matches) and reads the track from
// byte 22 up to where the loaded bytes end, whatever the chunks' lengths say. False when the
// tags are not there; else `end` is where its bytes end.
constexpr size_t played_track_begin = 22;
bool played_track(const std::vector<uint8_t>& file, size_t image_bytes, size_t& end);

class track_reader {
  public:
    track_reader(const std::vector<uint8_t>& file, size_t begin, size_t end,
                 f7_reading f7 = f7_reading::one_byte);

    // The next event; false once the track has ended (its End of Track is not yielded).
    bool next(track_event& event);

    // Once next has returned false: whether an End of Track ended the track, and the tick the
    // track ended on as the player counts it, which is the sum of the delta times it read (its
    // Total Step): the End of Track's tick, or that of the delta before an event cut off by
    // the end of the bytes. A delta cut off itself is not counted.
    bool ended_by_end_of_track() const { return end_of_track_; }
    uint64_t end_tick() const { return tick_; }
    // The first delta time (0 when the bytes cut it off), and the longest one read so far.
    uint32_t first_delta() const { return first_delta_; }
    uint32_t longest_delta() const { return longest_delta_; }

  private:
    bool has(uint64_t count) const { return count <= end_ - pos_; }
    bool varlen(uint32_t& value);

    const std::vector<uint8_t>& file_;
    size_t pos_, end_;
    f7_reading f7_;
    uint64_t tick_ = 0;
    uint32_t first_delta_ = 0, longest_delta_ = 0;
    bool started_ = false;
    uint8_t running_status_ = 0;
    bool ended_ = false, end_of_track_ = false;
};
