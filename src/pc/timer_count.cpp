// The tempo timer's count for a tempo at a time base.
#include "pc/timer_count.h"

static constexpr int32_t timer_clocks_per_minute = 71590875; // 60 x 1 193 181.25

tick_period tick_period_for(int16_t bpm, int16_t time_base, int16_t speed_per_mille) {
    // One quotient of whole numbers: at 1000 per mille it is the song's own, (clocks / bpm) /
    // time base.
    const int64_t beats = bpm < 1 ? 1 : bpm;
    const int64_t base = time_base < 1 ? 1 : time_base;
    const int64_t speed = speed_per_mille < 1 ? 1000 : speed_per_mille;
    int64_t q = int64_t{timer_clocks_per_minute} * 1000 / (beats * base * speed);
    if (q < 1) q = 1;
    if (q <= 65535 || speed == 1000) return {static_cast<uint16_t>(q > 65535 ? 65535 : q), 1};
    const int64_t interrupts = (q + 65534) / 65535;
    return {static_cast<uint16_t>(q / interrupts), static_cast<uint16_t>(interrupts)};
}
