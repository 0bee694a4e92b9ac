// The program's standard input and output on the process's descriptors: what it writes goes
// out whole at once, and a read ends early on a stop signal, as the process's own read would.
#include "host/process/standard_console.h"
#include <cerrno>
#include <unistd.h>

namespace {

int32_t write_whole(void* self, const uint8_t* from, int32_t count) {
    const int fd = static_cast<console_descriptors*>(self)->output_fd;
    int32_t written = 0;
    while (written < count) {
        const ssize_t n = write(fd, from + written, static_cast<size_t>(count - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<int32_t>(n);
    }
    return written;
}

int32_t read_some(void* self, uint8_t* into, int32_t count) {
    const int fd = static_cast<console_descriptors*>(self)->input_fd;
    const ssize_t n = read(fd, into, static_cast<size_t>(count));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

} // namespace

console_io descriptor_console(console_descriptors& descriptors) {
    return {&descriptors, write_whole, read_some};
}

console_io standard_console() {
    static console_descriptors standard;
    return descriptor_console(standard);
}
