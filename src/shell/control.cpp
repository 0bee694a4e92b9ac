// The host's requests, noted in the console's own flags, which the console loop and the
// dialogs' key wait look at where they ask for a key.
#include "shell/control.h"
#include "console/channel_strips.h"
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

uint16_t control_muted_channels() {
    uint16_t muted = 0;
    for (int n = 0; n < 16; ++n)
        if (!channel_strips[n].enabled) muted |= uint16_t(1u << n);
    return muted;
}

void control_mute_channels(uint16_t channels) {
    mute_asked = channels;
}
