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
#include "song/song_store.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Set once the panel is up and cleared when the report is printed: a run that ends another way
// from there (a stop signal, a used-up key script) still owes its report.
uint8_t report_due = 0;

// Seconds in a day: the clock readings start again from 0 at midnight.
constexpr uint32_t seconds_per_day = 86400;

// One line from standard input, without its newline; the end of input ends it too.
static std::string read_song_name() {
    std::string name;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        name.push_back(static_cast<char>(c));
    }
    return name;
}

static void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void select_port(const char* selector) {
    if (!selector) return;
    // Read as atoi reads it; strtol so that a number too large for an int cannot wrap to 2.
    if (std::strtol(selector, nullptr, 10) == 2) configured_port = 0x2F8;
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
    std::printf("Total Step  %lu \n", static_cast<unsigned long>(total_steps));
    std::printf("Time base   %d  \n", file_time_base);
    std::printf("Tempo       %d  \n", tempo_bpm);
    std::printf("Calc. Time  %6.1f \n", calc_seconds);
    std::printf("Play  Time  %4lu \n", static_cast<unsigned long>(play_seconds));
    std::fflush(stdout);
    report_due = 0;
}

void stop_song_for_exit() {
    if (!playing) return;
    // The run may have been left between two bytes of a message: the stop's first status byte
    // goes out in full, so the instrument reads the reset messages from their start.
    last_status_sent = 0;
    stop_playback();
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
        dos_terminate(1);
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
