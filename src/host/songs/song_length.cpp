// The song's length: the track reader's events put on the player's schedule, with the song
// store's time base, the tempo timer's count and the Set Tempo's tempo by the program's own
// rules.
#include "host/songs/song_length.h"
#include "host/songs/song_files.h"
#include "host/songs/track_reader.h"
#include "machine/time.h"
#include "pc/timer_count.h"
#include "sequencer/tempo_of.h"
#include "song/time_base.h"
#include <algorithm>
#include <limits>

namespace {

// The tempo of a Set Tempo event by the interpreter's rule, 0 when it sets none. The three
// bytes after the length are read whatever the length says, so long as the loaded file holds
// them.
int16_t set_tempo_bpm(const std::vector<uint8_t>& file, size_t loaded, const track_event& e) {
    if (e.data + 3 > loaded) return 0;
    return tempo_bpm_for(int32_t{file[e.data]} << 16 | int32_t{file[e.data + 1]} << 8 |
                         file[e.data + 2]);
}

} // namespace

song_timing time_song(const std::vector<uint8_t>& file, size_t image_bytes, int speed_per_mille) {
    if (speed_per_mille < 1) speed_per_mille = 1000;
    size_t loaded = 0;
    if (!played_track(file, image_bytes, loaded)) return {true, 0, 0};
    int16_t halvings = 1;
    const int16_t time_base =
        halve_time_base(static_cast<int16_t>(file[12] << 8 | file[13]), halvings);
    const uint64_t ticks_per_interrupt = static_cast<uint64_t>(halvings);
    track_reader reader(file, played_track_begin, loaded);
    // The interrupt on which the player reaches a tick (asked once the first delta is read).
    // Its steps count from 1, each counting down the delta in hand before it looks at the next
    // event; a first delta of 0 leaves the first step nothing to count down, so each tick of
    // that song comes one step later.
    auto interrupt_of = [&](uint64_t tick) {
        const uint64_t step = tick + (reader.first_delta() == 0 ? 1 : 0);
        return (step + ticks_per_interrupt - 1) / ticks_per_interrupt;
    };

    // Interrupt `at` comes `clocks` after the start; those after it, `count` apart.
    // Clocks from one counted tick's interrupt to the next.
    const auto clocks_a_tick = [&](int16_t bpm) {
        const tick_period p =
            tick_period_for(bpm, time_base, static_cast<int16_t>(speed_per_mille));
        return uint64_t{p.count} * p.interrupts;
    };
    uint64_t at = 1, count = clocks_a_tick(60);
    unsigned __int128 clocks = count;
    track_event e;
    while (reader.next(e)) {
        if (e.status != 0xFF || e.meta_type != 0x51) continue;
        const int16_t bpm = set_tempo_bpm(file, loaded, e);
        if (bpm == 0) continue;
        const uint64_t here = interrupt_of(e.tick);
        clocks += static_cast<unsigned __int128>(here - at) * count;
        at = here;
        count = clocks_a_tick(bpm);
    }
    // The player counts each delta down in a signed 32-bit count: one beyond it never runs out.
    if (reader.longest_delta() > uint32_t{std::numeric_limits<int32_t>::max()})
        return {false, 0, 0};
    clocks += static_cast<unsigned __int128>(interrupt_of(reader.end_tick()) - at) * count;
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    return {true, reader.end_tick(), clocks > most ? most : static_cast<uint64_t>(clocks)};
}

double song_seconds(const std::vector<uint8_t>& file, size_t image_bytes, int speed_per_mille) {
    const song_timing timing = time_song(file, image_bytes, speed_per_mille);
    if (!timing.ends) return std::numeric_limits<double>::infinity();
    if (timing.clocks == 0) return 0;
    return static_cast<double>(timing.clocks) * units_per_timer_clock / units_per_second;
}
