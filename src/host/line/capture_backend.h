// The `capture:FILE` serial backend: a text log of the line. A write error is said naming the
// port's setting, and noted for the exit status. A render's capture (replace_at_end) is
// written beside FILE and takes its place when the run ends well, or goes to standard output;
// else it is written in place.
#pragma once
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool open_capture_backend(const std::string& path, output_place place, const port_label& label,
                          serial_backend& backend, std::string& error);
