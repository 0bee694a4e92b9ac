// What a port's messages name.
#pragma once
#include <string>

// The port ("COM1") and the setting that chose its target ("VARNOLO_COM1", or the option
// "--com1").
struct port_label {
    std::string port;
    std::string setting;
};
