// The time base's halving, the song store's rule for the ticks each timer interrupt takes.
#include "song/time_base.h"

int16_t halve_time_base(int16_t division, int16_t& ticks_per_interrupt) {
    ticks_per_interrupt = 1;
    int16_t time_base = division;
    while (time_base > time_base_ceiling) {
        time_base = static_cast<int16_t>(time_base / 2);
        ticks_per_interrupt = static_cast<int16_t>(ticks_per_interrupt * 2);
    }
    return time_base;
}
