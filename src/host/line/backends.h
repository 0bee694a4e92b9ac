// The table of what a serial port can lead to: each kind's prefix, what it needs and when it
// opens, its opener and its line of help. The usage text and the messages about a target are
// made from it.
#pragma once
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/line/sound_file_kind.h"
#include "machine/machine.h"
#include <string>
#include <vector>

struct backend_open_request {
    std::string rest;      // the value after the prefix (a file, a device path)
    std::string soundfont; // for the built-in instrument
    port_label label;
    // A render's file: written beside it and put in its place at the end, or standard output.
    output_place place = output_place::in_place;
    sound_file_kind kind = sound_file_kind::none; // a sound file's format; none: by its name
    bool plays_at_once = false; // the song starts as the port opens: a receiver is waited for
};

struct backend_kind {
    const char* prefix = "";         // "null", "synth", "capture:", "wav:", or "" for a device path
    bool needs_rest = false;         // the prefix is followed by a file
    bool plays_live = false;         // heard as it plays: refused in virtual time
    bool needs_instrument = false;   // the built-in instrument plays it: its module and a SoundFont
    bool device_path = false;        // the rest names a device, never a regular file
    bool writes_file = false;        // the rest names a file the backend creates
    bool opens_on_first_use = false; // behind a port the song does not play through, it opens
                                     // when that port is first opened
    bool (*open)(const backend_open_request& request, serial_backend& backend,
                 std::string& error) = nullptr;
    const char* synopsis = ""; // as the help writes it
    const char* help = "";
};

// The kind a value names, or nullptr with a reason when the value cannot name one.
const backend_kind* backend_kind_of(const std::string& value, std::string& rest,
                                    std::string& error);
// The help lines of the table, one per kind, indented for the usage text.
std::string backend_help();
// Every kind's prefix but the device path's ("synth", "jack:", "wav:", ...), in the table's order.
std::vector<std::string> backend_prefixes();
