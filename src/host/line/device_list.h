// The device listing: the serial ports and raw MIDI devices a port could lead to, whether this
// user may write to each (and how to be allowed), and the built-in instrument's SoundFont.
// Everything is found through /dev and /sys without opening a device.
#pragma once
#include <cstdio>
#include <string>

// Whether the user running the player (its real user and groups) may write to `path`.
bool user_may_write(const char* path);

// Where the listing looks: the roots standing for /dev and /sys (a scratch tree in tests) and
// the check of whether the user may write to a device.
struct device_roots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    bool (*may_write)(const char* path) = user_may_write;
};

// Writes the listing to `out`. `soundfont` is the one the settings name, or empty for the
// system's default. Returns the exit status: 0, or 1 when the listing could not be written.
int list_devices(std::FILE* out, const device_roots& roots, const std::string& soundfont);
