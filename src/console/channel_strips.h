// The sixteen channel strips: target values written by the song and the keys, shown values
// drawn by the paced refresh.
#pragma once
#include <cstdint>

struct channel_strip {
    int16_t x;
    int16_t y;
    int8_t channel;
    uint8_t enabled;
    int16_t level_shown;
    int16_t level_target;
    int16_t volume_shown;
    int16_t volume_target;
    int16_t pan_shown;
    int16_t pan_target;
    int16_t program_shown;
    int16_t program_target;
};

extern channel_strip channel_strips[16];

void init_strips();
void refresh_strips();
