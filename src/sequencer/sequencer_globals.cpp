// The sequencer's globals, and their start values: the state before the first run, put back
// for each run after it.
#include "sequencer/sequencer_globals.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/playback.h"
#include <algorithm>
#include <iterator>

meta_handler_entry meta_handlers[129];
uint8_t playing;
std::atomic<int16_t> pending_ticks;
std::atomic<uint8_t> ui_ticks;
int32_t delta_remaining;
uint32_t total_steps;
uint32_t start_seconds;
uint32_t end_seconds;
uint8_t blink_counter;

void reset_sequencer_globals() {
    std::fill(std::begin(meta_handlers), std::end(meta_handlers), meta_handler_entry{});
    playing = 0;
    pending_ticks = 0;
    ui_ticks = 0;
    delta_remaining = 0;
    total_steps = 0;
    start_seconds = 0;
    end_seconds = 0;
    blink_counter = 0;
}

static const bool sequencer_globals_started = (reset_sequencer_globals(), true);
