// The console's globals, and their start values: the state before the first run, put back for
// each run after it. A dialog's save-under left by a run is freed.
#include "console/console_globals.h"
#include "console/channel_strips.h"
#include "console/console_loop.h"
#include <algorithm>
#include <cstdlib>
#include <iterator>

channel_strip channel_strips[16];
int16_t selected_strip;
int16_t dialog_x;
int16_t dialog_y;
uint8_t* dialog_save;
uint8_t end_asked;
uint8_t start_asked;
uint16_t mute_asked;

void reset_console_globals() {
    std::fill(std::begin(channel_strips), std::end(channel_strips), channel_strip{});
    selected_strip = 0;
    dialog_x = 0;
    dialog_y = 0;
    std::free(dialog_save);
    dialog_save = nullptr;
    end_asked = 0;
    start_asked = 0;
    mute_asked = 0;
}

static const bool console_globals_started = (reset_console_globals(), true);
