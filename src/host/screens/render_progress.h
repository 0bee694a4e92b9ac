// The progress line of a render: on standard error, when it is a terminal, the song time
// played against the song's length, at most twice a second.
#pragma once
#include "host/songs/song_files.h"
#include "machine/machine.h"
#include <cstdint>
#include <vector>

// The length of a song's first track in seconds, as the player would time it: from 60 beats a
// minute at the start, each Set Tempo in force from its tick on.
double song_seconds(const std::vector<uint8_t>& file);

// A display that draws nothing and shows the progress line instead.
display open_render_progress(const song_files* files);
// Clears the line; harmless when nothing was shown.
void close_render_progress();
