// The run sequence: the song name, loading and checking the song, the port selector, the panel
// and the console, and the statistics report at the end.
#include "shell/run_sequence.h"
#include "bgi/graphics.h"
#include "console/console_loop.h"
#include "console/panel.h"
#include "machine/dos.h"
#include "pc/serial_port.h"
#include "pc/tempo_bpm.h"
#include "sequencer/playback_stop.h"
#include "sequencer/report_figures.h"
#include "sequencer/timer_counters.h"
#include "shell/port_selector.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

// Seconds in a day: the clock readings start again from 0 at midnight.
constexpr uint32_t seconds_per_day = 86400;

// One line from standard input, without its newline; the end of input ends it too. The input
// is read through DOS a block at a time, as a C library's getchar reads it; nothing reads what
// follows the name.
static std::string read_song_name() {
    std::string name;
    uint8_t block[512];
    for (;;) {
        const int32_t n = dos_read_handle(dos_standard_input, block, sizeof block);
        if (n <= 0) return name;
        for (int32_t i = 0; i < n; ++i) {
            if (block[i] == '\n') return name;
            name.push_back(static_cast<char>(block[i]));
        }
    }
}

// Text to standard output through DOS, at once: nothing waits in a buffer, so each line keeps
// its place among the host's messages on standard error.
static void write_out(const char* text, size_t size) {
    (void)dos_write_handle(dos_standard_output, text, static_cast<int32_t>(size));
}

static void say(const char* line) {
    const std::string text = std::string(line) + '\n';
    write_out(text.data(), text.size());
}

void select_port(const char* selector) {
    if (selects_second_port(selector)) configured_port = 0x2F8;
}

void print_report() {
    // The steps at the final tempo, in the file's own ticks; no time base or tempo, no time.
    double calc_seconds = 0.0;
    if (file_time_base != 0 && tempo_bpm != 0) {
        calc_seconds = static_cast<double>(static_cast<int32_t>(total_steps)) * 60.0 /
                       file_time_base / tempo_bpm;
    }
    // A run that passes midnight ends with a smaller reading than it started with.
    uint32_t play_seconds = end_seconds - start_seconds;
    if (end_seconds < start_seconds) play_seconds += seconds_per_day;
    char report[256];
    const int size =
        std::snprintf(report, sizeof report,
                      "Total Step  %lu \n"
                      "Time base   %d  \n"
                      "Tempo       %d  \n"
                      "Calc. Time  %6.1f \n"
                      "Play  Time  %4lu \n",
                      static_cast<unsigned long>(total_steps), file_time_base, tempo_bpm,
                      calc_seconds, static_cast<unsigned long>(play_seconds));
    if (size > 0) write_out(report, std::min(static_cast<size_t>(size), sizeof report - 1));
    report_due = 0;
}

void stop_song_for_exit() {
    if (!playing) return;
    // The run may have been left between two bytes of a message: the stop's first status byte
    // goes out in full, so the instrument reads the reset messages from their start.
    last_status_sent = 0;
    stop_playback();
}

bool song_is_playing() {
    return playing != 0;
}

bool song_ended_by_itself() {
    return playing == 0 && song_loaded != 0 && song_cursor.end_of_track != 0;
}

bool song_ticks_pending() {
    return pending_ticks > 0;
}

bool dialog_is_open() {
    return dialog_save != nullptr;
}

void clear_for_next_run() {
    release_song();
    reset_program_globals();
}

void print_report_if_due() {
    if (report_due) print_report();
}

int varnolo_main(int argc, char** argv) {
    std::string song_name;
    if (argc > 1) {
        song_name = argv[1];
    } else {
        say("Please input file name");
        song_name = read_song_name();
    }
    allocate_song_buffer();
    say("Now Loading...");
    load_song(song_name.c_str());
    if (check_song() != 0) {
        say("This is not Format 0 MIDI File");
        return 1;
    }
    select_port(argc > 2 ? argv[2] : nullptr);
    draw_panel();
    report_due = 1;
    console_loop();
    release_song();
    closegraph();
    print_report();
    return 0;
}
