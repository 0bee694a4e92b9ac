// The progress line of a render: on standard error, when it is a terminal, the song time
// played against the song's length, at most twice a second.
#pragma once
#include "host/songs/song_files.h"
#include "machine/machine.h"

// A display that draws nothing and shows the progress line instead.
display open_render_progress(const song_files* files);
// Clears the line; harmless when nothing was shown.
void close_render_progress();
