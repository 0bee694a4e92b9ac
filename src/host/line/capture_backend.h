// The `capture:FILE` serial backend: a text log of the line. A write error is said naming the
// port's setting, and noted for the exit status. A render's capture (`replace_at_end`) is
// written beside FILE and takes its place when the run ends well; else it is written in place.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool open_capture_backend(const std::string& path, bool replace_at_end, const port_label& label,
                          serial_backend& backend, std::string& error);
