// What a port's messages name.
#pragma once
#include <string>

// The port ("COM1") and the setting that chose its target ("VARNOLO_COM1", or the option
// "--com1").
struct port_label {
    std::string port;
    std::string setting;
};

// The port's short name, the serial port's in lower case ("com1"): the name of a MIDI port the
// player makes for it.
inline std::string port_short_name(const std::string& port) {
    std::string name = port;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}
