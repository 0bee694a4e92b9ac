// A device path as a serial backend. A terminal (a serial port, a pseudo-terminal) is set raw
// to the baud rate and frame the UART was programmed with, with DTR and RTS as its modem
// control register says; anything else (a raw MIDI device) takes the bytes as they come. The
// UART hands each byte over once machine time reaches its start bit, so nothing leaves early.
#include "host/device_line.h"
#include "host/host.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct device_port {
    int fd = -1;
    std::string path;
    bool terminal = false;
    bool failed = false; // a write failed: said once, bytes dropped since
};

struct speed_entry {
    uint32_t baud;
    speed_t code;
};

constexpr speed_entry speeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// The standard rate nearest to `baud`.
speed_t speed_code(uint32_t baud) {
    const speed_entry* best = &speeds[0];
    for (const speed_entry& s : speeds) {
        const uint32_t d = s.baud > baud ? s.baud - baud : baud - s.baud;
        const uint32_t best_d = best->baud > baud ? best->baud - baud : baud - best->baud;
        if (d < best_d) best = &s;
    }
    return best->code;
}

void report_failure(device_port& d, const char* what) {
    if (d.failed) return;
    d.failed = true;
    std::fprintf(stderr, "varnolo: %s: %s: %s; further bytes are dropped\n", d.path.c_str(), what,
                 std::strerror(errno));
}

void device_settings(void* self, const serial_line& line, machine_time) {
    auto& d = *static_cast<device_port*>(self);
    if (!d.terminal || d.failed) return;
    termios t{};
    if (tcgetattr(d.fd, &t) != 0) return report_failure(d, "cannot read the line settings");
    termios_for_line(line, t);
    // Bytes already written leave at the old rate before the new one takes effect.
    if (tcsetattr(d.fd, TCSADRAIN, &t) != 0)
        return report_failure(d, "cannot set the line settings");
    // A device without modem lines (a pseudo-terminal) is used without them.
    int set = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
    int clear = (line.dtr ? 0 : TIOCM_DTR) | (line.rts ? 0 : TIOCM_RTS);
    if (set) ioctl(d.fd, TIOCMBIS, &set);
    if (clear) ioctl(d.fd, TIOCMBIC, &clear);
}

void device_byte(void* self, uint8_t value, machine_time) {
    auto& d = *static_cast<device_port*>(self);
    if (d.failed) return;
    for (;;) {
        const ssize_t n = write(d.fd, &value, 1);
        if (n == 1) return;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        return report_failure(d, "cannot write");
    }
}

void device_close(void* self, machine_time) {
    auto* d = static_cast<device_port*>(self);
    if (d->terminal && !d->failed) tcdrain(d->fd); // the last bytes leave before the close
    close(d->fd);
    delete d;
}

} // namespace

void termios_for_line(const serial_line& line, termios& t) {
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[(line.data_bits >= 5 && line.data_bits <= 8 ? line.data_bits : 8) - 5];
    switch (line.parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cflag |= CLOCAL | CREAD;
    const speed_t code = speed_code(line.baud);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
}

bool open_device_backend(const std::string& path, const port_label&, serial_backend& backend,
                         std::string& error) {
    // Without O_NONBLOCK the open of a serial port waits for its carrier; CLOCAL is set below.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot use " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    auto* d = new device_port;
    d->fd = fd;
    d->path = path;
    termios t{};
    d->terminal = tcgetattr(fd, &t) == 0;
    if (d->terminal) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            error = "cannot set " + path + " raw: " + std::strerror(errno);
            close(fd);
            delete d;
            return false;
        }
    }
    backend = serial_backend{d, device_settings, device_byte, device_close};
    return true;
}
