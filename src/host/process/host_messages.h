// The host's messages: each one line on standard error, "varnolo: " and the line. Every part of
// the host says its lines here, so that whoever shows the panel in the terminal can hold them
// until the normal screen is back and show the latest one meanwhile. Said on the main thread.
#pragma once
#include <cstdint>
#include <string>

// Says `line` (without "varnolo: " and the newline).
void host_say(const std::string& line);
// The same, formatted as printf formats.
void host_sayf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the lines go instead of straight to standard error: `take` gets each whole text
// ("varnolo: LINE\n") and writes it, now or later, with host_message_write. None: written at
// once.
void host_messages_route(void (*take)(const std::string& text));
// Writes a text on standard error whole (a write cut short by a signal goes on), after the
// action that makes way for it (a render's progress line clears itself), if one is set.
void host_message_write(const std::string& text);
void host_messages_make_way(void (*action)());

// The latest line said (without "varnolo: ") and its number, counted from 1; 0 before any.
uint64_t host_message_latest(std::string& line);
