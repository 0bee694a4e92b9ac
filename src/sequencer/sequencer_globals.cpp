// The sequencer's globals, and their start values: the state before the first run, put back
// for each run after it.
#include "sequencer/sequencer_globals.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/listener_changes.h"
#include "sequencer/playback.h"
#include "sequencer/start_messages.h"
#include "sequencer/transpose.h"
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
uint8_t speed_changed;
uint8_t volume_changed;
int8_t transpose_semitones;
uint8_t rhythm_part[16];
uint8_t sounding_key[16][128];
uint8_t start_reset_kind;
uint32_t start_reset_wait_us;
int16_t master_volume_percent;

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
    // The listener's settings: the host gives them again before each run.
    speed_changed = 0;
    volume_changed = 0;
    transpose_semitones = 0;
    reset_transpose_state();
    start_reset_kind = start_reset_none;
    start_reset_wait_us = 100000;
    master_volume_percent = -1;
}

static const bool sequencer_globals_started = (reset_sequencer_globals(), true);
