// The progress line of a render, driven by the machine's screen refresh (the run indicator
// blinks while the song plays, so it comes often) and paced by the host's clock.
#include "host/screens/render_progress.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/songs/song_length.h"
#include "machine/video.h"
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

struct progress_state {
    const song_files* files = nullptr;
    const now_playing* place = nullptr;
    double length_seconds = -1;  // found once the song is loaded
    int length_of = 0;           // the number of the song it was found for
    machine_time next_units = 0; // on the host's clock
    bool shown = false;
    console_io console{}; // the program's, under the line
};
progress_state progress;

void clear_line() {
    if (!progress.shown) return;
    progress.shown = false;
    static const char clear[] = "\r\033[K";
    (void)!write(STDERR_FILENO, clear, sizeof clear - 1);
}

void show(void*, const uint8_t*, uint8_t video_mode) {
    // Back in text mode the program prints its report: the line makes way for it.
    if (video_mode != graphics_video_mode) return clear_line();
    // Nothing to say before the song is loaded.
    if (!progress.files || progress.files->opened_bytes.empty()) return;
    const machine_time now = real_clock_now();
    if (now < progress.next_units) return;
    progress.next_units = now + units_per_second / 2;
    const now_playing place = progress.place ? *progress.place : now_playing{};
    if (progress.length_seconds < 0 || progress.length_of != place.number) {
        progress.length_seconds = song_seconds(progress.files->opened_bytes, largest_song_bytes,
                                               place.listener.speed_per_mille);
        progress.length_of = place.number;
    }
    machine_time since = 0;
    const uint64_t played =
        machine_port_open(&since) ? (machine_now() - since) / units_per_second : 0;
    // A song that never ends has no length to give.
    char of_total[32] = "";
    if (std::isfinite(progress.length_seconds)) {
        const auto total = static_cast<unsigned long long>(progress.length_seconds);
        std::snprintf(of_total, sizeof of_total, " of %llu:%02llu", total / 60, total % 60);
    }
    char number[32] = "";
    if (place.numbered()) std::snprintf(number, sizeof number, "%d/%d ", place.number, place.count);
    char line[128];
    const int n = std::snprintf(line, sizeof line, "\rvarnolo: rendering %s%llu:%02llu%s\033[K",
                                number, static_cast<unsigned long long>(played / 60),
                                static_cast<unsigned long long>(played % 60), of_total);
    if (n > 0 && write(STDERR_FILENO, line, static_cast<size_t>(n)) == n) progress.shown = true;
}

int32_t console_write(void*, const uint8_t* from, int32_t count) {
    clear_line();
    return progress.console.write(progress.console.self, from, count);
}

int32_t console_read(void*, uint8_t* into, int32_t count) {
    return progress.console.read(progress.console.self, into, count);
}

} // namespace

console_io render_progress_console(const console_io& real) {
    progress.console = real;
    return console_io{nullptr, console_write, console_read};
}

display open_render_progress(const song_files* files, const now_playing* place) {
    progress.files = files;
    progress.place = place;
    // A message takes the line's place; the line comes back under it at its next show.
    host_messages_make_way(clear_line);
    return display{nullptr, show};
}

void close_render_progress() {
    clear_line();
}
