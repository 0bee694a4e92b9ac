// The playback engine: turns the timer interrupts counted in `pending_ticks` into song ticks,
// dispatches the events that fall due, starts and stops playback and keeps the figures of the
// statistics report.
#include "sequencer/playback.h"
#include "console/run_indicator.h"
#include "machine/bios.h"
#include "machine/cpu.h"
#include "midi/channel_resets.h"
#include "pc/midi_port.h"
#include "pc/rtc_clock.h"
#include "pc/tempo_bpm.h"
#include "pc/tempo_control.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/listener_changes.h"
#include "sequencer/start_messages.h"
#include "sequencer/transpose.h"
#include "song/song_view.h"

void start_playback() {
    if (song_loaded == 0) return;
    start_seconds = rtc_seconds();
    playing = 1;
    song_cursor.read_pos = song_cursor.track_start;
    const uint32_t first_delta = read_varlen(song_cursor.read_pos);
    delta_remaining = static_cast<int32_t>(first_delta);
    total_steps = first_delta;
    pending_ticks = 0;
    song_cursor.end_of_track = 0;
    reset_transpose_state();
    if (start_reset_kind != start_reset_none) {
        // The instrument is reset and given its wait before the timer is installed, so the
        // song's ticks count from the end of the wait, as they would from the start without it.
        uart_open();
        send_start_reset();
        install_timer();
    } else {
        install_timer();
        uart_open();
    }
    send_master_volume();
    bios_system_service_4e(0);
}

void apply_listener_changes() {
    if (speed_changed) {
        speed_changed = 0;
        if (playing) set_tempo_timer(tempo_bpm);
    }
    if (volume_changed) {
        volume_changed = 0;
        if (playing) send_master_volume();
    }
}

void stop_playback() {
    end_seconds = rtc_seconds();
    if (song_loaded == 0) return;
    for (uint8_t b : reset_messages) midi_out(b);
    // Wait for the next chained system-clock tick before the port changes its rate.
    ui_ticks = 0;
    while (ui_ticks == 0) cpu_relax();
    uart_close();
    remove_timer();
    playing = 0;
    sync_dos_clock();
    bios_system_service_4e(1);
}

int toggle_playback() {
    if (playing == 1)
        stop_playback();
    else
        start_playback();
    return playing;
}

void step_tick() {
    if (song_cursor.end_of_track) return;
    if (delta_remaining > 0) --delta_remaining;
    while (delta_remaining == 0) {
        dispatch_event(song_cursor);
        if (song_cursor.end_of_track) return;
        const uint32_t delta = read_varlen(song_cursor.read_pos);
        if (song_cursor.end_of_track) return; // cut off by the end of the file
        delta_remaining = static_cast<int32_t>(delta);
        total_steps += delta;
    }
}

void play_pending_ticks() {
    if (playing == 0 || song_loaded == 0 || song_cursor.end_of_track) return;
    while (pending_ticks > 0) {
        --pending_ticks;
        for (int16_t i = 0; i < song_cursor.ticks_per_interrupt; ++i) step_tick();
        ++blink_counter;
        draw_run_indicator(blink_counter & 0x40);
    }
    if (song_cursor.end_of_track) stop_playback();
}
