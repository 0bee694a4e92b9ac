// The `null` serial backend.
#include "host/line/null_backend.h"

namespace {

void null_settings(void*, const serial_line&, machine_time) {}
void null_byte(void*, uint8_t, machine_time) {}
void null_close(void*, machine_time) {}

} // namespace

bool open_null_backend(serial_backend& backend) {
    // The callbacks ignore self, so it is null; the whole record is replaced, including anything a
    // failed open left.
    backend = serial_backend{nullptr, null_settings, null_byte, null_close};
    return true;
}
