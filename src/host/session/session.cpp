// The session's loop over the songs and its part of the key path. A run of the program that
// the session ends (to move on, or because the window closed) is ended through the program's
// own request (control_end_run), taken where it next asks for a key, from the main loop, the
// About box and the quit box alike; the program's release of the song then stops it as F10
// would, so its reset goes out. A quit the user confirmed ends the session.
#include "host/session/session.h"
#include "host/line/late_port.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/job_control.h"
#include "host/screens/key_mapping.h"
#include "host/session/held_display.h"
#include "host/session/held_output.h"
#include "host/session/pause.h"
#include "host/session/seek.h"
#include "host/songs/song_list.h"
#include "machine/key_codes.h"
#include "machine/video.h"
#include "shell/control.h"
#include "shell/run_sequence.h"
#include <algorithm>
#include <memory>

namespace {

// A live key source with the host's keys taken out.
struct live_keys {
    key_source real;
};

struct session_state {
    session_plan plan;
    bool virtual_time = false;
    now_playing place;
    song_shuffle shuffle{0};
    std::vector<size_t> order; // this pass's order of plan.songs
    size_t index = 0;          // in `order`
    std::vector<std::unique_ptr<live_keys>> keys;
    bool ports_opened = false;

    // The current song's run of the program.
    bool polled = false;       // its key loop has begun
    bool ending = false;       // the session ends this run
    int wanted = 1;            // then: 1 the next song, -1 the previous one
    bool last = false;         // ... or none: the session ends with this run
    bool again = false;        // ... or the same song again, playing at once (a seek back)
    uint16_t muted = 0;        // ... with the channels muted as they were
    bool stop_resumes = false; // a Ctrl+Z paused the song; the continue resumes it
};
session_state S;

// Ends the current run of the program, to go on in `direction`.
void begin_ending(int direction) {
    if (S.ending) return;
    pause_end(); // the stop waits for a timer tick
    S.ending = true;
    S.wanted = direction;
    S.last = direction == 0 || (direction > 0 && S.index + 1 >= S.order.size() && !S.plan.loop);
    // Between two songs the last frame stays; after the last one the screen goes to text.
    if (!S.last) hold_display();
    control_end_run();
}

// Ends the current run for a new run of the same song, playing at once.
void run_again() {
    if (S.ending) return;
    pause_end();
    S.ending = S.again = true;
    S.last = false;
    S.muted = control_muted_channels();
    hold_display();
    control_end_run();
}

// The listener's settings into the program: before each run (its start puts the program's own
// back), and at each change while it runs.
void give_listener(bool before_run, const song_files* files) {
    const listener_settings& l = S.place.listener;
    if (before_run) {
        control_set_image_size(files->image_bytes);
        control_set_reset(static_cast<uint8_t>(l.reset), l.reset_wait_us);
    }
    control_set_speed(static_cast<int16_t>(l.speed_per_mille));
    control_set_transpose(static_cast<int8_t>(l.transpose));
    control_set_master_volume(static_cast<int16_t>(l.volume_percent));
}

// A listener's key or script setting: false for any other code. A volume stepped before any was
// set starts from full.
bool take_listener_code(uint16_t code) {
    listener_settings l = S.place.listener;
    const int volume = l.volume_percent < 0 ? 100 : l.volume_percent;
    const command_key* key = player_key(code);
    const player_action action = key ? key->action : player_action::none;
    const bool volume_key = action == player_action::volume_down ||
                            action == player_action::volume_up ||
                            (code >= host_code_volume && code <= host_code_volume + 100);
    if (action == player_action::speed_down || action == player_action::speed_up)
        l.speed_per_mille = std::clamp(
            l.speed_per_mille + (action == player_action::speed_up ? 1 : -1) * speed_step_per_mille,
            250, 4000);
    else if (action == player_action::volume_down || action == player_action::volume_up)
        l.volume_percent = std::clamp(
            volume + (action == player_action::volume_up ? 1 : -1) * volume_step_percent, 0, 100);
    else if (action == player_action::transpose_down || action == player_action::transpose_up)
        l.transpose = std::clamp(l.transpose + (action == player_action::transpose_up ? 1 : -1) *
                                                   transpose_step,
                                 -24, 24);
    else if (code >= host_code_speed + 250 && code <= host_code_speed + 4000)
        l.speed_per_mille = code - host_code_speed;
    else if (code >= host_code_transpose && code <= host_code_transpose + 48)
        l.transpose = code - host_code_transpose - 24;
    else if (code >= host_code_volume && code <= host_code_volume + 100)
        l.volume_percent = code - host_code_volume;
    else
        return false;
    // A volume key sends the volume even where it stays (at 0 or 100), so the key is heard.
    if (l == S.place.listener && !volume_key) return true;
    machine_time since = 0;
    if (l.speed_per_mille != S.place.listener.speed_per_mille && machine_port_open(&since))
        S.place.speed_changes(machine_now(), since);
    S.place.listener = l;
    give_listener(false, nullptr);
    return true;
}

void take_host_key(uint16_t code) {
    if (take_listener_code(code)) return;
    const command_key* key = player_key(code);
    switch (key ? key->action : player_action::none) {
    case player_action::next_song: begin_ending(1); break;
    case player_action::previous_song: begin_ending(-1); break;
    case player_action::pause:
        if (!S.ending) pause_toggle();
        break;
    case player_action::seek_forward:
        if (!S.ending) seek_ask(seek_kind::forward, 10 * units_per_second);
        break;
    case player_action::seek_back:
        if (!S.ending) seek_ask(seek_kind::back, 10 * units_per_second);
        break;
    case player_action::seek_start:
        if (!S.ending) seek_ask(seek_kind::to, 0);
        break;
    default: break;
    }
}

// Ctrl+Z while the song's key loop runs: the song is paused and its notes ended, then the
// process stops; once continued the song goes on, unless it was paused before. A stop asked for
// while the run ends is taken when it is over (job_control_defer(false)).
void take_stop_key(bool& later) {
    // While the session ends the run the song is being stopped anyway (its stop needs the timer):
    // the stop is taken once the run is over.
    if (!job_control_stop_asked() || S.ending) return;
    if (song_is_playing() && !pause_wanted()) {
        pause_toggle();
        S.stop_resumes = true;
    }
    pause_go_on();
    if (pause_wanted() && !pause_notes_ended()) {
        later = true; // the lines are still sending what they hold
        return;
    }
    job_control_stop_now();
    if (S.stop_resumes) pause_end();
    S.stop_resumes = false;
}

void key_request(void*, bool* later) {
    if (!S.polled) {
        S.polled = true;
        // In real time a Ctrl+Z waits for the song's notes to be ended.
        if (!S.virtual_time) job_control_defer(true);
        if (!S.plan.play && !S.plan.waiting_note.empty()) {
            host_say(S.plan.waiting_note);
            S.plan.waiting_note.clear();
        }
    }
    if (seek_key_request(later)) return;
    take_stop_key(*later);
    pause_go_on();
    if (S.plan.play && !S.ending && song_ended_by_itself()) begin_ending(1);
    if (S.ending) return; // the program takes the end where it asked for this key
    // Playing at once, the end of the song is awaited; a pause asked for goes on by itself.
    if ((S.plan.play && song_is_playing() && !pause_wanted()) ||
        (pause_wanted() && !pause_notes_ended()))
        *later = true;
}

void script_key(void*, uint16_t code, bool for_host) {
    if (for_host)
        take_host_key(code);
    else
        pause_end(); // a key for the program finds the song going
}

void script_seek(void*, int direction, machine_time units) {
    if (!S.ending)
        seek_ask(direction > 0   ? seek_kind::forward
                 : direction < 0 ? seek_kind::back
                                 : seek_kind::to,
                 units);
}

void video_mode(void*, uint8_t mode) {
    // A new run's panel: what the program writes goes out again.
    if (mode == graphics_video_mode) held_output_drop(false);
    if (mode != graphics_video_mode || S.ports_opened || exit_path_running()) return;
    // The first panel: a song has loaded and passed its check, so the outputs open now.
    S.ports_opened = true;
    std::string error;
    if (!open_asked_ports(error)) {
        // A stop signal that ended a wait of the open (for a FIFO's reader): the signal's end.
        if (exit_path_stop_signalled()) exit_path_run(exit_path_signal_status());
        host_say(error);
        exit_path_run(1);
    }
    // The opens (a sequencer client, a module loaded, a wait for a receiver) held the machine:
    // the song starts from now, as a live key's would, else its first messages would go late to
    // make that up.
    machine_catch_up();
}

// The program has a request of the session's to take at this key request.
bool request_waiting(void*) {
    return S.ending;
}

bool live_poll(void* self, uint16_t* key) {
    const key_source& real = static_cast<live_keys*>(self)->real;
    // A closed window quits as a confirmed quit does: the run and the session end.
    if (real.quit_asked && real.quit_asked(real.self)) {
        begin_ending(0);
        return false;
    }
    uint16_t code = 0;
    if (!real.poll || !real.poll(real.self, &code)) return false;
    if (is_player_key(code)) {
        // The rest waits for the next poll, so that the host acts first.
        take_host_key(code);
        return false;
    }
    pause_end();
    *key = code;
    return true;
}

void new_pass() {
    const size_t n = S.plan.songs.size();
    if (S.plan.shuffle) {
        S.order = S.shuffle.next_order(n);
    } else {
        S.order.resize(n);
        for (size_t i = 0; i < n; ++i) S.order[i] = i;
    }
}

// Moves to the next song (direction 1) or the previous one; false when the list is over.
bool advance(int direction) {
    if (S.plan.songs.empty()) return false;
    if (direction > 0) {
        if (++S.index < S.order.size()) return true;
        if (!S.plan.loop) return false;
        new_pass();
        S.index = 0;
        return true;
    }
    if (S.index > 0)
        --S.index;
    else if (S.plan.loop)
        S.index = S.order.size() - 1;
    return true;
}

// One run of the program on `song` (none: it asks for a name), started at once when the session
// plays; false when the song did not load, which is said.
bool run_program(const std::string* song, song_files& files, bool play) {
    std::vector<std::string> args = {S.plan.program_name};
    if (song) args.push_back(*song);
    if (song && !S.plan.port.empty()) args.push_back(S.plan.port);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (play) control_start_playback();
    if (varnolo_main(static_cast<int>(args.size()), argv.data()) == 0) return true;
    // A stop signal at the name prompt ends the read, and so the start: the signal's end.
    if (exit_path_stop_signalled()) exit_path_run(exit_path_signal_status());
    const std::string why = song_load_failure(files);
    if (!why.empty()) host_say(why);
    return false;
}

} // namespace

const now_playing* session_place() {
    return &S.place;
}

[[noreturn]] void run_session(const session_plan& plan, machine_wiring& wiring, song_files& files) {
    S.plan = plan;
    S.place.listener = plan.listener;
    S.virtual_time = wiring.virtual_time;
    S.shuffle = song_shuffle(plan.shuffle_seed);
    S.place.count = static_cast<int>(plan.songs.size());
    pause_show_in(&S.place);
    new_pass();

    wiring.screen = held_display(wiring.screen);
    for (key_source& source : wiring.keys) {
        S.keys.push_back(std::make_unique<live_keys>(live_keys{source}));
        source = key_source{S.keys.back().get(), live_poll};
    }
    wiring.console = held_console(wiring.console);
    for (int n = 0; n < 2; ++n) wiring.com[n] = pausable_port(n, wiring.com[n]);
    wiring.host =
        host_hooks{nullptr, key_request, script_key, video_mode, request_waiting, script_seek};
    seek_setup(&S.place, wiring.virtual_time, run_again, plan.start_units);
    machine_start(wiring);

    const size_t count = plan.songs.size();
    size_t played = 0, failed_in_a_row = 0;
    int direction = 1;
    for (bool first = true;; first = false) {
        if (!first) {
            machine_restart();
            forget_opened_song(files);
            held_display_run_begins();
        }
        const std::string* song = count ? &plan.songs[S.order[S.index]] : nullptr;
        S.place.number = static_cast<int>(S.index + 1);
        S.place.paused = false;
        S.place.port_since = S.place.paused_before_units = 0;
        const bool again = S.again;
        S.polled = S.ending = S.last = S.stop_resumes = S.again = false;
        seek_run_begins(again);
        if (again) control_mute_channels(S.muted);
        if (count > 1 && !again)
            held_print("Song " + std::to_string(S.index + 1) + " of " + std::to_string(count) +
                       ": " + *song + "\n");
        give_listener(true, &files);
        const bool loaded = run_program(song, files, S.plan.play || again);
        job_control_defer(false);
        clear_for_next_run();
        if (!loaded) {
            seek_abandon();
            // Said by the reporter; the list goes on the way it went, unless nothing is left
            // that could play.
            if (++failed_in_a_row >= std::max<size_t>(count, 1) || !advance(direction)) break;
            continue;
        }
        ++played;
        failed_in_a_row = 0;
        // The user quit, or the last song is over.
        if (!S.ending || S.last) break;
        if (S.again) continue;
        direction = S.wanted;
        if (!advance(direction)) break;
    }
    let_display_through();
    exit_path_run(played > 0 ? 0 : 1);
}

void session_before_exit() {
    seek_abandon(); // the stop's bytes go to the lines
    pause_end();
    let_display_through();
}

void session_after_terminal() {
    release_held_output();
}
