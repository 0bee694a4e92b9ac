// Holding the last frame between two songs.
#include "host/session/held_display.h"
#include "machine/video.h"
#include <algorithm>

namespace {

display shown{};
bool holding = false;
// The next run has begun: until then no screen ends the hold, for the run that ends may still
// draw (a box it shows as it quits).
bool next_run = false;
// The last show held back, for the mode to be shown at the end.
const uint8_t* held_memory = nullptr;
uint8_t held_mode = text_video_mode;
bool show_owed = false;

void show(void*, const uint8_t* video_memory, uint8_t video_mode) {
    if (holding) {
        // The next panel has begun to be drawn: a graphics screen that is not blank.
        const bool drawn = next_run && video_mode == graphics_video_mode &&
                           std::any_of(video_memory, video_memory + cga_memory_size,
                                       [](uint8_t b) { return b != 0; });
        if (!drawn) {
            held_memory = video_memory;
            held_mode = video_mode;
            show_owed = true;
            return;
        }
        holding = false;
    }
    show_owed = false;
    if (shown.show) shown.show(shown.self, video_memory, video_mode);
}

} // namespace

display held_display(const display& real) {
    shown = real;
    holding = false;
    show_owed = false;
    return real.show ? display{nullptr, show} : display{};
}

void hold_display() {
    holding = true;
    next_run = false;
}

void held_display_run_begins() {
    next_run = true;
}

void let_display_through() {
    holding = false;
    if (!show_owed) return;
    show_owed = false;
    if (shown.show) shown.show(shown.self, held_memory, held_mode);
}
