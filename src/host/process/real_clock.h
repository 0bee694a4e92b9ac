// The host's real-time clock: the monotonic clock in machine units, an absolute sleep that ends
// early when a watched input source has something, and the local time of day.
#pragma once
#include "machine/time.h"
#include <cstdint>

machine_time real_clock_now();
void real_clock_sleep_until(machine_time t);
uint32_t real_local_seconds();
// Sleeps are cut into 4 ms slices to look at the source, unless every watched source names a
// descriptor that becomes readable whenever it may have input after input_waiting said none:
// then they wait on those descriptors instead.
void real_clock_watch_input(bool (*input_waiting)(void* self), void* self, int wake_fd = -1);
