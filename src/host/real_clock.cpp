// The host's real-time clock. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
machine_time real_clock_now() { return 0; }
void real_clock_sleep_until(machine_time) {}
uint32_t real_local_seconds() { return 0; }
void real_clock_watch_input(bool (*)(void*), void*) {}
