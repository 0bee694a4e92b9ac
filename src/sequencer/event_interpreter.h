// The event interpreter: one track event per call, from the song image to the serial port,
// the tempo timer and the channel strips.
#pragma once
#include "sequencer/meta_handlers.h"
#include "song/song_view.h"
#include <cstdint>

using meta_handler = void (*)(song_cursor_t& cursor);

struct meta_handler_entry {
    uint8_t type;
    meta_handler handler;
};

extern meta_handler_entry meta_handlers[129];

uint32_t read_varlen(uint8_t*& position);
void dispatch_event(song_cursor_t& cursor);

void channel_event(song_cursor_t& cursor);
void sysex_event(song_cursor_t& cursor);
void meta_event(song_cursor_t& cursor);
void skip_system_event(song_cursor_t& cursor);
void send_message3(uint8_t status, uint8_t data1, uint8_t data2);
void send_message2(uint8_t status, uint8_t data1);
void send_sysex(song_cursor_t& cursor, int32_t count);
void meta_end_of_track(song_cursor_t& cursor);
void meta_set_tempo(song_cursor_t& cursor);
void meta_ignore(song_cursor_t& cursor);
