// Every global of the program starts a run at its start value, put back by the reset between
// runs.
#include "console/console_loop.h"
#include "pc/serial_port.h"
#include "pc/tempo_speed.h"
#include "pc/tempo_timer.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/listener_changes.h"
#include "sequencer/playback.h"
#include "sequencer/start_messages.h"
#include "sequencer/transpose.h"
#include "shell/program_globals.h"
#include "shell/run_sequence.h"
#include "song/song_store.h"
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Only its address is used in this test. It gives saved_timer_vector a value other than nullptr,
// so that the reset has something to clear.
void interrupt_stub() {}

// Each global at its start value, as a process starts the program.
void expect_start_values(const char* when) {
    // The checks sit in a helper, so a failure's own line would not tell which call of it failed.
    // The trace adds `when` to each failure.
    SCOPED_TRACE(when);
    EXPECT_EQ(song_cursor.buffer, nullptr);
    EXPECT_EQ(song_cursor.read_pos, nullptr);
    EXPECT_EQ(song_cursor.running_status, 0);
    EXPECT_EQ(song_cursor.ticks_per_interrupt, 0);
    EXPECT_EQ(song_cursor.end_of_track, 0);
    EXPECT_EQ(song_loaded, 0);
    EXPECT_EQ(file_time_base, 48);
    EXPECT_EQ(effective_time_base, 48);
    EXPECT_EQ(time_base_ceiling, 120);
    EXPECT_EQ(song_length, 0);
    EXPECT_EQ(song_image_size, program_image_size);
    for (const meta_handler_entry& entry : meta_handlers) {
        EXPECT_EQ(entry.type, 0);
        EXPECT_EQ(entry.handler, nullptr);
    }
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(pending_ticks, 0);
    EXPECT_EQ(ui_ticks, 0);
    EXPECT_EQ(delta_remaining, 0);
    EXPECT_EQ(total_steps, 0u);
    EXPECT_EQ(start_seconds, 0u);
    EXPECT_EQ(end_seconds, 0u);
    EXPECT_EQ(blink_counter, 0);
    EXPECT_EQ(speed_changed, 0);
    EXPECT_EQ(volume_changed, 0);
    EXPECT_EQ(transpose_semitones, 0);
    for (int channel = 0; channel < 16; ++channel) {
        // Counted from 0, channel 9 is MIDI channel 10, the one General MIDI keeps for percussion,
        // so its flag alone starts at 1.
        EXPECT_EQ(rhythm_part[channel], channel == 9 ? 1 : 0) << channel;
        // The comparison is with key_silent, as 0 is itself a valid MIDI key number.
        for (uint8_t key : sounding_key[channel]) EXPECT_EQ(key, key_silent);
    }
    EXPECT_EQ(start_reset_kind, start_reset_none);
    EXPECT_EQ(start_reset_wait_us, 100000u);
    // -1 lies outside the range of a percentage, so the start value cannot be mistaken for a
    // volume set to 0.
    EXPECT_EQ(master_volume_percent, -1);
    EXPECT_EQ(configured_port, 0x3F8);
    EXPECT_EQ(uart_base, 0);
    EXPECT_EQ(last_status_sent, 0);
    EXPECT_EQ(tempo_bpm, 120);
    EXPECT_EQ(speed_per_mille, 1000);
    EXPECT_EQ(timer_divisor, 0);
    EXPECT_EQ(interrupts_per_tick, 1);
    EXPECT_EQ(interrupts_counted, 0);
    EXPECT_EQ(chain_reload, 0);
    EXPECT_EQ(chain_countdown, 0);
    EXPECT_EQ(saved_timer_vector, nullptr);
    for (const channel_strip& strip : channel_strips) {
        EXPECT_EQ(strip.enabled, 0);
        EXPECT_EQ(strip.volume_target, 0);
        EXPECT_EQ(strip.program_shown, 0);
    }
    EXPECT_EQ(selected_strip, 0);
    EXPECT_EQ(dialog_x, 0);
    EXPECT_EQ(dialog_y, 0);
    EXPECT_EQ(dialog_save, nullptr);
    EXPECT_EQ(end_asked, 0);
    EXPECT_EQ(start_asked, 0);
    EXPECT_EQ(mute_asked, 0);
    EXPECT_EQ(report_due, 0);
}

// The values set here are chosen to differ from what expect_start_values checks, so a global the
// reset skips keeps its changed value and fails there. A new global needs a line in both places:
// checked but never changed here, it would pass even if the reset forgot it.
TEST(ProgramGlobals, EveryGlobalStartsARunAtItsStartValue) {
    // A run leaves everything changed. (The process set the same values first, from the same
    // place, before anything ran.)
    static uint8_t image[32];
    song_cursor = {image, image + 1, image + 2, 0x90, 4, 1};
    song_loaded = 1;
    file_time_base = 480;
    effective_time_base = 120;
    time_base_ceiling = 7;
    song_length = 99;
    song_image_size = 1 << 20;
    // An entry inside the table, not its first, shows that the reset goes through the table. The
    // lambda captures nothing, so it converts to a plain function pointer.
    meta_handlers[5] = {5, [](song_cursor_t&) {}};
    playing = 1;
    pending_ticks = 3;
    ui_ticks = 200;
    delta_remaining = 5;
    total_steps = 6;
    start_seconds = 7;
    end_seconds = 8;
    blink_counter = 9;
    speed_changed = 1;
    volume_changed = 1;
    transpose_semitones = -3;
    // The two flags are changed in opposite directions. A reset that only cleared the array would
    // leave channel 9 at 0, and one that only set channel 9 would leave channel 2 at 1.
    rhythm_part[9] = 0;
    rhythm_part[2] = 1;
    sounding_key[4][60] = 58;
    start_reset_kind = start_reset_gs;
    start_reset_wait_us = 7;
    master_volume_percent = 50;
    configured_port = 0x2F8;
    uart_base = 0x2F8;
    last_status_sent = 0xB0;
    tempo_bpm = 99;
    speed_per_mille = 500;
    timer_divisor = 1234;
    interrupts_per_tick = 3;
    interrupts_counted = 2;
    chain_reload = 5;
    chain_countdown = 4;
    saved_timer_vector = interrupt_stub;
    channel_strips[3].enabled = 1;
    channel_strips[3].volume_target = 100;
    channel_strips[15].program_shown = 17;
    selected_strip = 9;
    dialog_x = 200;
    dialog_y = 60;
    // The block comes from malloc, so a reset that releases it is handed a pointer std::free
    // accepts.
    dialog_save = static_cast<uint8_t*>(std::malloc(16));
    end_asked = 1;
    start_asked = 1;
    mute_asked = 5;
    report_due = 1;

    reset_program_globals();
    expect_start_values("after the reset for the next run");
}

} // namespace
