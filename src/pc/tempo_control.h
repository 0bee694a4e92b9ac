// The tempo timer as the sequencer drives it: installed for playback, set to each tempo of the
// song, and removed.
#pragma once
#include <cstdint>

void set_tempo_timer(int16_t bpm);
void install_timer();
void remove_timer();
