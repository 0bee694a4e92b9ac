// Resetting the program's globals to their start values: one list, beside the run sequence
// that owns the program's run, so that a new global has one place to be added.
#include "shell/program_globals.h"
#include "console/console_loop.h"
#include "pc/serial_port.h"
#include "pc/tempo_speed.h"
#include "pc/tempo_timer.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/listener_changes.h"
#include "sequencer/playback.h"
#include "sequencer/start_messages.h"
#include "sequencer/transpose.h"
#include "shell/run_sequence.h"
#include "song/song_store.h"
#include <algorithm>
#include <cstdlib>
#include <iterator>

void reset_program_globals() {
    // The song store.
    song_cursor = {};
    song_loaded = 0;
    file_time_base = 48;
    effective_time_base = 48;
    time_base_ceiling = 120;
    song_length = 0;
    song_image_size = program_image_size;
    std::fill(std::begin(meta_handlers), std::end(meta_handlers), meta_handler_entry{});

    // The sequencer.
    playing = 0;
    pending_ticks = 0;
    ui_ticks = 0;
    delta_remaining = 0;
    total_steps = 0;
    start_seconds = 0;
    end_seconds = 0;
    blink_counter = 0;
    // The listener's settings: the host gives them again before each run.
    transpose_semitones = 0;
    reset_transpose_state();
    master_volume_percent = -1;
    start_reset_kind = start_reset_none;
    start_reset_wait_us = 100000;
    speed_changed = 0;
    volume_changed = 0;

    // The serial port and the tempo timer.
    configured_port = 0x3F8;
    uart_base = 0;
    last_status_sent = 0;
    tempo_bpm = 120;
    speed_per_mille = 1000;
    timer_divisor = 0;
    chain_reload = 0;
    chain_countdown = 0;
    saved_timer_vector = nullptr;

    // The console.
    std::fill(std::begin(channel_strips), std::end(channel_strips), channel_strip{});
    selected_strip = 0;
    dialog_x = 0;
    dialog_y = 0;
    std::free(dialog_save);
    dialog_save = nullptr;
    end_asked = 0;
    start_asked = 0;

    // The run sequence.
    report_due = 0;
}
