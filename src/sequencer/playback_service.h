// The one call that keeps the song in time: every loop that waits or draws at length makes it
// between its steps.
#pragma once

void service_playback();
