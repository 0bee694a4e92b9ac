// Whether a song plays, and the stop: for the owner of the song image, which stops playback
// before it frees the image.
#pragma once
#include <cstdint>

extern uint8_t playing;
void stop_playback();
