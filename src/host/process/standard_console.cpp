// The program's standard input and output on the process's descriptors: what it writes goes
// out whole at once, and a read ends early on a stop signal, as the process's own read would.
// Output that cannot be written is said once and counts for the exit status; a terminal that
// has gone is a hang-up.
#include "host/process/standard_console.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/whole_file.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

console_descriptors standard;

int32_t console_write(void* self, const uint8_t* from, int32_t count) {
    auto& d = *static_cast<console_descriptors*>(self);
    if (d.output_failed || count <= 0) return 0;
    size_t written = 0;
    if (d.output_closed)
        errno = EBADF;
    else
        written = write_whole(d.output_fd, from, static_cast<size_t>(count));
    if (written < static_cast<size_t>(count)) {
        // Closed, full, a pipe without a reader, a terminal that has gone: said once, and the
        // rest is dropped.
        d.output_failed = true;
        host_say(std::string(d.output_name) + ": " + std::strerror(errno));
        exit_path_note_write_error();
    }
    return static_cast<int32_t>(written);
}

// A terminal whose other side has gone gives the end of input or EIO, and poll says it hung up
// (a terminal hung up is one no longer: whether it was is known from before).
bool hung_up(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

int32_t read_some(void* self, uint8_t* into, int32_t count) {
    auto& d = *static_cast<console_descriptors*>(self);
    const int fd = d.input_fd;
    if (d.input_terminal < 0) d.input_terminal = isatty(fd) ? 1 : 0;
    // A stop signal that came just before the read ends it as one during the read would.
    if (exit_path_stop_signalled()) return -1;
    const ssize_t n = read(fd, into, static_cast<size_t>(count));
    if (n <= 0 && d.input_terminal == 1 && hung_up(fd)) {
        exit_path_hang_up();
        return -1;
    }
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

} // namespace

console_io descriptor_console(console_descriptors& descriptors) {
    return {&descriptors, console_write, read_some};
}

void hold_standard_descriptors() {
    // Each closed one is the lowest free descriptor, so the open takes its place.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY));
        if (held >= 0 && held != fd) close(held);
        if (fd == 1) standard.output_closed = true;
    }
}

void standard_console_to_error() {
    standard.output_fd = STDERR_FILENO;
    standard.output_closed = false; // one held on /dev/null takes the writes
    standard.output_name = "standard error";
}

console_io standard_console() {
    return descriptor_console(standard);
}
