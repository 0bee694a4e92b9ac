// A device path as a serial backend: a serial port, a pseudo-terminal, a raw MIDI device.
#pragma once
#include "host/line/port_label.h"
#include "machine/machine.h"
#include <string>
#include <sys/stat.h>

bool open_device_backend(const std::string& path, const port_label& label, serial_backend& backend,
                         std::string& error);
// The kernel's memory devices (/dev/null, /dev/full) are everyone's: they are not locked, and
// both ports may lead to one.
bool device_shared_by_all(const struct stat& info);
// Whether two paths (stat'ed) name one device: one file, or device nodes of one device number.
bool same_device(const struct stat& a, const struct stat& b);
