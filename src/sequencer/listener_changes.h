// Changes of the listener's speed and volume while the song may play, noted by the host and
// applied where the program next asks for a key: the timer reprogrammed at the tempo in force,
// the Master Volume sent. Not playing, the next start applies them.
#pragma once
#include <cstdint>

extern uint8_t speed_changed;
extern uint8_t volume_changed;

void apply_listener_changes();
