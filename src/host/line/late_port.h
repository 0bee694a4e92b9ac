// Serial backends that open later than the machine powers on: at the port's first use (a
// built-in instrument behind a port the song does not play through), or when the host asks (no
// output is created before a song has loaded and passed its check). Until then they keep the
// settings the UART reports and replay them, with their times, to the backend as it opens.
#pragma once
#include "host/line/backends.h"
#include "machine/machine.h"
#include <string>

enum class late_open {
    first_use, // the rate set away from the BIOS's, or a byte; a failure plays to nothing
    when_asked // open_asked_ports (or a byte, which does not come before it)
};

// A backend of `kind` that opens later; it opens nothing if it is closed first.
serial_backend late_port(const backend_kind& kind, const backend_open_request& request,
                         late_open when);

// Opens every port that waits to be asked. False with one line (the setting and the reason) for
// the first that cannot open; the others are opened all the same.
bool open_asked_ports(std::string& error);
