// A device path as a serial backend: a serial port, a pseudo-terminal, a raw MIDI device.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>

bool open_device_backend(const std::string& path, const port_label& label, serial_backend& backend,
                         std::string& error);
