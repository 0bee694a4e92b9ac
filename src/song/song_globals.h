// The song store's globals back at their start values (the image is not freed here).
#pragma once

void reset_song_globals();
