// The song's length: the track reader's events put on the player's schedule, with the song
// store's time base and the tempo timer's count worked out as the program works them out.
#include "host/songs/song_length.h"
#include "host/songs/song_files.h"
#include "host/songs/track_reader.h"
#include "machine/time.h"
#include <algorithm>
#include <limits>

namespace {

// The song store halves a time base above this, doubling the ticks each interrupt takes.
constexpr int16_t time_base_ceiling = 120;
constexpr int32_t timer_clocks_per_minute =
    static_cast<int32_t>(60 * units_per_second / units_per_timer_clock);
static_assert(timer_clocks_per_minute * units_per_timer_clock == 60 * units_per_second);

// The count the tempo timer programs for a tempo at a speed: a quotient of whole numbers, a
// tempo or time base below 1 taken as 1, kept to what 16 bits hold and never 0.
uint64_t timer_count(int32_t bpm, int32_t time_base, int32_t speed_per_mille) {
    const int64_t q = int64_t{timer_clocks_per_minute} * 1000 /
                      (int64_t{std::max(bpm, 1)} * std::max(time_base, 1) * speed_per_mille);
    return static_cast<uint64_t>(std::clamp<int64_t>(q, 1, 65535));
}

// The tempo of a Set Tempo in whole beats a minute, or 0 when the player ignores it. The three
// bytes after the length are read whatever the length says, so long as the loaded file holds
// them; a tempo of 0 microseconds a beat, or of 32768 beats a minute or more, is ignored.
int32_t set_tempo_bpm(const std::vector<uint8_t>& file, size_t loaded, const track_event& e) {
    if (e.data + 3 > loaded) return 0;
    const int32_t us_per_quarter =
        int32_t{file[e.data]} << 16 | int32_t{file[e.data + 1]} << 8 | file[e.data + 2];
    if (us_per_quarter == 0) return 0;
    const int32_t bpm = 60000000 / us_per_quarter;
    return bpm < 32768 ? bpm : 0;
}

} // namespace

song_timing time_song(const std::vector<uint8_t>& file, size_t image_bytes, int speed_per_mille) {
    if (speed_per_mille < 1) speed_per_mille = 1000;
    size_t loaded = 0;
    if (!played_track(file, image_bytes, loaded)) return {true, 0, 0};
    int16_t time_base = static_cast<int16_t>(file[12] << 8 | file[13]);
    uint64_t ticks_per_interrupt = 1;
    while (time_base > time_base_ceiling) {
        time_base = static_cast<int16_t>(time_base / 2);
        ticks_per_interrupt *= 2;
    }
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
    uint64_t at = 1, count = timer_count(60, time_base, speed_per_mille);
    unsigned __int128 clocks = count;
    track_event e;
    while (reader.next(e)) {
        if (e.status != 0xFF || e.meta_type != 0x51) continue;
        const int32_t bpm = set_tempo_bpm(file, loaded, e);
        if (bpm == 0) continue;
        const uint64_t here = interrupt_of(e.tick);
        clocks += static_cast<unsigned __int128>(here - at) * count;
        at = here;
        count = timer_count(bpm, time_base, speed_per_mille);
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
