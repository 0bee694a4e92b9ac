// Where the system keeps its General MIDI SoundFont.
#pragma once
#include <string>

// The system's General MIDI SoundFont, or empty when none is installed.
std::string default_soundfont();
