// The progress line of a render: on standard error, when it is a terminal, the song time
// played against the song's length (with its number in a list of songs), at most twice a second.
#pragma once
#include "host/screens/now_playing.h"
#include "host/songs/song_files.h"
#include "machine/machine.h"

// A display that draws nothing and shows the progress line instead; `place` (null for none)
// numbers the song.
display open_render_progress(const song_files* files, const now_playing* place);
// The program's console over `real`, the line cleared before each write, so that a report
// starts a line of its own.
console_io render_progress_console(const console_io& real);
// Clears the line; harmless when nothing was shown.
void close_render_progress();
