// The process's entry: parses the settings, answers --help and --version, puts out the songs,
// wires the machine once and hands over to the session, which runs the program song after song
// and ends every run through the one exit path. The machine's reports are worded here.
#include "host/line/device_list.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/priority.h"
#include "host/process/standard_console.h"
#include "host/run/exit_steps.h"
#include "host/run/settings.h"
#include "host/run/wiring.h"
#include "host/session/session.h"
#include "host/songs/song_files.h"
#include "host/songs/song_list.h"
#include <cstdio>
#include <string>
#include <vector>

#ifndef VARNOLO_VERSION
#define VARNOLO_VERSION "0"
#endif

namespace {

settings the_settings;
song_files the_song_files;

std::string duration_text(const setting_value& value) {
    return value.value.empty() ? "the time limit" : value.value;
}

void report(void*, machine_event event, int status, const std::string& detail) {
    const settings& s = the_settings;
    if (exit_path_ignores(event)) return;
    switch (event) {
    case machine_event::snapshot_failed:
        if (status == 0)
            host_say(s.keys.where + ": snap:" + detail);
        else
            host_say(s.snapshot.where + ": " + detail);
        return;
    case machine_event::script_used_up:
        if (s.keys.given())
            host_say(s.keys.where +
                     ": the key script is used up and the player is waiting for a key");
        else
            host_say("no key can come (no window, no terminal on standard input, no key script); "
                     "ending the run");
        exit_path_run(status);
    case machine_event::stop_requested: exit_path_run(status);
    case machine_event::time_limit:
        host_say((s.max_time.given() ? "--max-time" : std::string("--render")) +
                 ": the song still plays after " + duration_text(s.max_time) + "; ending the run");
        exit_path_run(machine_stuck_status);
    case machine_event::program_exit:
        // The program ended itself through DOS (no memory for the song image): the run ends.
        if (exit_path_stop_signalled()) exit_path_run(exit_path_signal_status());
        exit_path_run(status);
    }
}

} // namespace

int main(int argc, char** argv) {
    hold_standard_descriptors();
    exit_path_catch_signals();
    const std::vector<std::string> args(argv, argv + argc);
    settings_error error;
    if (!parse_settings(process_environment(), args, the_settings, error)) {
        host_say(error.message);
        if (error.status == 2 && error.hint) std::fprintf(stderr, "%s\n", usage_hint);
        return error.status;
    }
    const settings& s = the_settings;
    if (s.action == run_action::help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (s.action == run_action::version) {
        std::printf("varnolo %s\n", VARNOLO_VERSION);
        return 0;
    }
    if (s.action == run_action::list_devices)
        return list_devices(stdout, device_roots{}, s.soundfont.value);

    if (!s.no_panel_line.empty()) host_say(s.no_panel_line);

    // The songs: folders and playlists put out; what cannot be read is said, and the list goes
    // on. Songs named and none to play: there is nothing to run.
    session_plan plan;
    std::vector<std::string> problems;
    plan.songs = expand_songs(s.songs, problems);
    for (const std::string& problem : problems) host_say(problem);
    if (!s.songs.empty() && plan.songs.empty()) return 1;
    plan.program_name = s.program_name;
    plan.port = s.port;
    plan.play = s.play || s.loop || plan.songs.size() > 1;
    plan.start_units = s.start_units;
    plan.loop = s.loop;
    plan.shuffle = s.shuffle;
    plan.listener = s.listener;
    plan.shuffle_seed = s.shuffle_seeded ? s.shuffle_seed : random_seed();
    // No panel shows that the song waits for F10: the keys are said instead. (With no keys at
    // all the run ends, saying so.)
    if (s.video == video_choice::none && s.script.empty() && s.terminal_keys)
        plan.waiting_note = "no panel: F10 plays and stops the song, F9 then y quits (-p plays "
                            "at once)";

    machine_wiring wiring;
    std::string reason;
    if (!wire_machine(s, plan.play, the_song_files, session_place(), wiring, reason)) {
        unwire_terminal();
        // A stop signal while the start waited (for a FIFO's reader): the signal's end.
        if (exit_path_stop_signalled()) return exit_path_signal_status();
        host_say(reason);
        return 1;
    }
    wiring.reporter = {nullptr, report};

    add_exit_steps();

    // Only real time has a schedule to keep; a virtual-time run would hold a core for its length.
    if (!s.virtual_time && s.priority == priority_choice::realtime) raise_machine_priority();
    run_session(plan, wiring, the_song_files);
}
