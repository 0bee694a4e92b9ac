// The event interpreter. // Placeholder so the tree links; its owner replaces it.
#include "sequencer/event_interpreter.h"
meta_handler_entry meta_handlers[129];
uint32_t read_varlen(uint8_t*&) { return 0; }
void dispatch_event(song_cursor_t&) {}
void init_meta_handlers() {}
void install_meta_handlers() {}
void channel_event(song_cursor_t&) {}
void sysex_event(song_cursor_t&) {}
void meta_event(song_cursor_t&) {}
void skip_system_event(song_cursor_t&) {}
void send_message3(uint8_t, uint8_t, uint8_t) {}
void send_message2(uint8_t, uint8_t) {}
void send_sysex(song_cursor_t&, int16_t) {}
void meta_end_of_track(song_cursor_t&) {}
void meta_set_tempo(song_cursor_t&) {}
void meta_ignore(song_cursor_t&) {}
