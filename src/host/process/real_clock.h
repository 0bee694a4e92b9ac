// The host's real-time clock: the monotonic clock in machine units, an absolute sleep that ends
// early when a watched input source has something, and the local time of day.
#pragma once
#include "machine/time.h"
#include <cstdint>

machine_time real_clock_now();
void real_clock_sleep_until(machine_time t);
uint32_t real_local_seconds();
// Sleeps are cut into 4 ms slices to look at the source, unless every watched source names a
// descriptor that becomes readable whenever it may have input after input_waiting said none,
// or a time (on this clock) by which it wants to be looked at again, or both: then they wait
// on those descriptors until the earliest of those times instead. A source with neither has
// `wake_fd` -1 and no `due`.
void real_clock_watch_input(bool (*input_waiting)(void* self), void* self, int wake_fd = -1,
                            machine_time (*due)(void* self) = nullptr);
// A `due` that asks for no look of its own.
constexpr machine_time real_clock_never = ~machine_time{0};
