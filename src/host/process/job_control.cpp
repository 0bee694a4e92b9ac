// Ctrl+Z: the handler stops the process itself (with SIGTSTP's own action, so the shell sees the
// job stopped as usual) between the actions that put things back and take them again, or, while
// the main thread takes stops, only notes the request.
#include "host/process/job_control.h"
#include <cerrno>
#include <csignal>

namespace {

constexpr int action_limit = 4;
void (*before[action_limit])() = {};
void (*after[action_limit])() = {};
volatile sig_atomic_t action_count = 0;
volatile sig_atomic_t deferred = 0;
volatile sig_atomic_t asked = 0;

void on_stop_key(int);

void catch_stop_key() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_key;
    // Unblocked in the handler, so that the stop happens inside raise. A read it interrupts (the
    // song's name at the prompt) goes on once continued; the main thread's sleeps (poll, the
    // clock's absolute sleep) end all the same, so that it takes a request.
    stop.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
}

// Async-signal-safe.
void stop_here() {
    for (int i = 0; i < action_count; ++i)
        if (before[i]) before[i]();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    // Here the process has been continued.
    catch_stop_key();
    for (int i = action_count; i-- > 0;)
        if (after[i]) after[i]();
}

void on_stop_key(int) {
    const int saved_errno = errno;
    if (deferred && !asked) {
        asked = 1;
    } else {
        asked = 0;
        stop_here();
    }
    errno = saved_errno;
}

bool caught = false;

void catch_once() {
    if (caught) return;
    caught = true;
    catch_stop_key();
}

} // namespace

void job_control_add(void (*before_stop)(), void (*after_continue)()) {
    if (action_count >= action_limit) return;
    before[action_count] = before_stop;
    after[action_count] = after_continue;
    action_count = action_count + 1;
    catch_once();
}

void job_control_defer(bool defer) {
    catch_once();
    deferred = defer;
    // A stop asked for and not taken is taken now.
    if (!defer && asked) job_control_stop_now();
}

bool job_control_stop_asked() {
    return asked != 0;
}

void job_control_stop_now() {
    asked = 0;
    stop_here();
}
