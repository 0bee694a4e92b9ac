// The host's requests, noted in the console's own flags, which the console loop and the
// dialogs' key wait look at where they ask for a key.
#include "shell/control.h"
#include "console/console_loop.h"

void control_end_run() {
    end_asked = 1;
}

void control_start_playback() {
    start_asked = 1;
}

bool control_end_asked() {
    return end_asked != 0;
}
