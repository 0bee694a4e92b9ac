// Inside the JACK module: opening a client of the running server, never starting one.
#pragma once
#include <jack/jack.h>

// Opens a client named `name` (JACK numbers it when the name is taken) without starting a
// server; nullptr when it cannot, with JACK's status in `status` (JackServerFailed: no server
// answers). libjack's own messages are silenced, and the threads it starts leave the stop
// signals to the machine's thread.
jack_client_t* jack_open_client(const char* name, jack_status_t* status = nullptr);
// Activates the client: its process thread starts, with the stop signals held off like the
// others. 0 on success, as jack_activate.
int jack_start_client(jack_client_t* client);
