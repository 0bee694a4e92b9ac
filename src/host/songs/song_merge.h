// Merging the tracks of a format 1 Standard MIDI File into the one track of a format 0 file,
// so that a player that reads one track hears them all. Pure functions over bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The header chunk's fields and the number of "MTrk" chunks the file really holds, found by
// walking the chunk headers by their lengths (chunks of other types are counted out).
struct midi_header {
    uint16_t format = 0;
    uint16_t tracks_declared = 0;
    int16_t division = 0; // as stored: ticks a quarter, or negative for SMPTE frames
    int track_chunks = 0;
};

// True when the file begins with an "MThd" chunk of length 6 or more that the file holds
// whole; `header` is then filled in. False for anything else, `header` left as it was.
bool read_midi_header(const std::vector<uint8_t>& file, midi_header& header);

// Whether the file's first track chunk, read as the player reads a track, holds a note: a Note
// On with a velocity above 0. False for a file that is no Standard MIDI File.
bool first_track_holds_notes(const std::vector<uint8_t>& file);

// Merges a format 1 file's track chunks, in file order, into `merged`: a format 0 file with
// the same division and one track holding every event of every track, ordered by absolute
// tick, ties going to the earlier track and, within a track, to the earlier event.
//
// Each track is read as the player reads its track (host/songs/track_reader.h). Channel
// messages get their status byte written out: running status is expanded, it lasts across meta
// and system exclusive events, a data byte with none in effect is stepped over, and data bytes
// are cut to 7 bits. F0 system exclusive events and meta events are kept with their lengths,
// and so is F7: the merged file is read by other programs too, to which F7 is an escape with a
// length (the player steps over F7 alone and reads on from the byte after it). The other bytes
// F1 to FE, which are no events of a MIDI file, are stepped over as the player steps over them
// (F2 with the two bytes after it, F3 with one) and not kept; their delta times still count. A
// track ends at its End of Track, at the end of its chunk, or at an event that its chunk or the
// file cuts off, of which nothing is kept. The merge ends with one End of Track (FF 2F 00) at
// the latest tick at which a track ended: its End of Track, otherwise its last whole event.
//
// Returns true on success. Returns false, with a one-line reason in `error` and `merged` left
// as it was, for a file that is no Standard MIDI File, one of format 0 (already one track) or
// of format 2 or higher, one with no track chunk, and one whose merged events would lie more
// than 0x0FFFFFFF ticks apart. A format 1 file with a single track chunk is merged too (to the
// same events in format 0); a caller that wants to leave such files alone checks
// read_midi_header's track_chunks > 1 first.
bool merge_tracks(const std::vector<uint8_t>& file, std::vector<uint8_t>& merged,
                  std::string& error);
