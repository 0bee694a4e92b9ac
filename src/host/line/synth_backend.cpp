// The `synth` serial backend: the built-in instrument playing each line byte through the host's
// audio output as it arrives. Without an audio output the port leads to nothing.
#include "host/line/synth_backend.h"
#include "host/line/instrument.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both ports lead to one instrument, loaded once, each port with its own reader of its line
// (the player drives one port at a time). A thread of its own loads the SoundFont from the
// start, so the panel does not wait for it, and then the samples of the programs the song
// chooses, so that a Program Change never waits for the disk. A port waits for that work when
// it is first used, and starts the audio output then, on the machine's thread; a stop signal
// ends the wait. Closing never waits for the work: a load still under way is left to finish
// on its own (the process is ending). What went wrong is said once.
struct shared_synth {
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    // Under the lock:
    bool busy = true; // loading the SoundFont, or programs
    bool quit = false;
    std::vector<instrument_program> programs; // chosen, not yet loaded
    bool programs_new = false;
    instrument* in = nullptr; // once loaded
    std::string load_error;
    // The machine's thread alone:
    std::string soundfont;
    port_label label;
    int ports = 0;
    bool ready = false;
    bool programs_pending = false; // a later song chose programs: the next byte waits for them
    instrument* playing = nullptr; // what the bytes go to once ready
    shared_synth* abandoned_before = nullptr;
};
shared_synth* shared = nullptr;
// Instruments left loading at a close: kept, so that their thread has them until it ends, in a
// list that nothing tears down at exit.
shared_synth* abandoned = nullptr;

void work(shared_synth* s) {
    // The stop signals are the main thread's, whose waits they end (and so are the instrument's
    // own threads, started from here).
    sigset_t stop_signals;
    exit_path_stop_signal_set(stop_signals);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::string error;
    instrument* in = instrument_open(s->soundfont, error);
    std::unique_lock<std::mutex> held(s->lock);
    s->in = in;
    s->load_error = error;
    for (;;) {
        if (s->quit) break;
        if (!s->programs_new || !in) {
            s->busy = false;
            s->changed.notify_all();
            s->changed.wait(held, [s] { return s->quit || (s->programs_new && s->in); });
            continue;
        }
        s->busy = true;
        const std::vector<instrument_program> programs = s->programs;
        s->programs_new = false;
        held.unlock();
        instrument_keep_programs(in, programs);
        held.lock();
    }
    s->busy = false;
    s->changed.notify_all();
}

void say_plays_to_nothing(const std::string& reason) {
    host_sayf("%s: %s; %s plays to nothing (wav:FILE in %s renders the instrument into a file)",
              shared->label.port.c_str(), reason.c_str(), shared->label.port.c_str(),
              shared->label.setting.c_str());
}

// Waits until the worker has loaded what was asked of it, or a stop signal comes; false then.
bool wait_for_work() {
    std::unique_lock<std::mutex> held(shared->lock);
    while (shared->busy || (shared->programs_new && shared->in)) {
        if (exit_path_stop_signalled()) return false;
        shared->changed.wait_for(held, std::chrono::milliseconds(10));
    }
    return true;
}

// Ends the worker, which is idle, and closes the instrument.
void stop_worker() {
    {
        std::lock_guard<std::mutex> held(shared->lock);
        shared->quit = true;
        shared->changed.notify_all();
    }
    shared->worker.join();
    instrument_close(shared->in);
    shared->in = nullptr;
}

void make_ready() {
    if (shared->ready) {
        // The next song of a session: its programs load before it plays, as the first's did.
        if (shared->programs_pending) {
            shared->programs_pending = false;
            wait_for_work();
        }
        return;
    }
    shared->ready = true;
    if (!wait_for_work()) return; // the run is ending: the bytes go nowhere
    instrument* in = nullptr;
    std::string load_error;
    {
        std::lock_guard<std::mutex> held(shared->lock);
        in = shared->in;
        load_error = shared->load_error;
    }
    if (!in) return say_plays_to_nothing(load_error);
    std::string reason;
    if (!instrument_start_audio(in, reason)) {
        say_plays_to_nothing(reason);
        stop_worker(); // nothing will be heard: the samples go
        return;
    }
    shared->playing = in;
}

// One port's line into the shared instrument.
struct synth_port {
    midi_reader reader;
    bool powered_on = false; // the line's first settings, the BIOS's, have been seen
};

// The port is opened when its settings first change from the power-on ones.
void synth_settings(void* self, const serial_line&, machine_time) {
    auto& port = *static_cast<synth_port*>(self);
    if (port.powered_on) make_ready();
    port.powered_on = true;
}

void synth_byte(void* self, uint8_t value, machine_time) {
    make_ready();
    if (shared->playing)
        instrument_read_byte(shared->playing, static_cast<synth_port*>(self)->reader, value);
}

void synth_close(void* self, machine_time) {
    delete static_cast<synth_port*>(self);
    if (--shared->ports > 0) return;
    bool busy = false;
    if (shared->worker.joinable()) {
        std::lock_guard<std::mutex> held(shared->lock);
        shared->quit = true;
        busy = shared->busy;
        shared->changed.notify_all();
    }
    if (busy) {
        // Still loading: not waited for.
        shared->worker.detach();
        shared->abandoned_before = abandoned;
        abandoned = shared;
    } else {
        if (shared->worker.joinable()) shared->worker.join();
        instrument_close(shared->in);
        delete shared;
    }
    shared = nullptr;
}

} // namespace

bool synth_backend_open(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error) {
    // The SoundFont's form is looked at before the load starts, so a wrong file stops the
    // start at once.
    if (!instrument_check_soundfont(soundfont, error)) return false;
    if (!shared) {
        shared = new shared_synth;
        shared->soundfont = soundfont;
        shared->label = label;
        shared->worker = std::thread(work, shared);
    }
    ++shared->ports;
    backend = serial_backend{new synth_port, synth_settings, synth_byte, synth_close};
    return true;
}

void synth_backend_choose_programs(const std::vector<instrument_program>& programs) {
    if (!shared) return;
    shared->programs_pending = shared->ready;
    std::lock_guard<std::mutex> held(shared->lock);
    shared->programs = programs;
    shared->programs_new = true;
    shared->changed.notify_all();
}
