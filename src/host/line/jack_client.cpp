// Opening a JACK client quietly. libjack prints to standard error when no server answers and
// on many other occasions; the player words its own messages. Threads that libjack starts
// inherit the signal mask of the thread that opens and activates the client, so the stop
// signals are held while it does: they reach the machine's thread, which acts on them, and a
// write of libjack's to a server that has gone gets EPIPE rather than ending the run.
#include "host/line/jack_client.h"
#include "host/process/exit_path.h"
#include <csignal>
#include <pthread.h>

namespace {

void say_nothing(const char*) {}

struct stop_signals_held {
    sigset_t before{};
    stop_signals_held() {
        sigset_t held;
        exit_path_stop_signal_set(held);
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~stop_signals_held() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
};

constexpr int retries_after_server_error = 5;
constexpr useconds_t retry_wait_us = 100'000;

} // namespace

jack_client_t* jack_open_client(const char* name, jack_status_t* status) {
    jack_set_error_function(say_nothing);
    jack_set_info_function(say_nothing);
    const stop_signals_held held;
    jack_status_t said{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &said);
    // A server that answers but fails the open (a communication error while it is busy, as a
    // loaded machine sees now and then) is asked again, a few times over half a second.
    for (int attempt = 0; !client && (said & JackServerError) && !(said & JackServerFailed) &&
                          attempt < retries_after_server_error;
         ++attempt) {
        usleep(retry_wait_us);
        said = {};
        client = jack_client_open(name, JackNoStartServer, &said);
    }
    if (status) *status = said;
    return client;
}

int jack_start_client(jack_client_t* client) {
    const stop_signals_held held;
    return jack_activate(client);
}
