// A device path as a serial backend. A terminal (a serial port, a pseudo-terminal) is set raw
// to the baud rate and frame the UART was programmed with, with DTR and RTS as its modem
// control register says, and put back as it was at the close; anything else (a raw MIDI
// device, a FIFO) takes the bytes as they come. The UART hands each byte over once machine
// time reaches its start bit, so nothing leaves early. The device is the player's alone while
// it is open: a terminal in exclusive mode, and an exclusive lock on the open file. A FIFO is
// opened for writing only, once a program reads it.
//
// The device never holds the machine up: writes do not block, and what the device has not taken
// waits in a queue bounded by a few seconds of the line. A full queue (virtual time hands bytes
// over far faster than the line) waits for the device while it takes bytes. A device that takes
// nothing for two seconds is said once and played to nothing; when it takes bytes again it gets
// the reset messages first, then the song from its next status byte. At the close the reset
// messages reach the device even when the song's last bytes cannot. A device that fails or
// drops bytes is said once and counts for the exit status.
#include "host/line/device_backend.h"
#include "host/line/device_line.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/process/whole_file.h"
#include "midi/channel_resets.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr machine_time ms_units = units_per_second / 1000;
// The far end took nothing for this long: it is stalled.
constexpr machine_time stall_units = 2 * units_per_second;
// A wait for the device wakes this often to look for a stop signal.
constexpr int wait_slice_ms = 50;
// The queue holds this much of the line, and never less than queue_minimum_bytes.
constexpr uint32_t queue_seconds = 4;
constexpr size_t queue_minimum_bytes = 4096;
// At the close: how long the song's last bytes may take, then the reset messages.
constexpr machine_time close_drain_units = 100 * ms_units;
// A serial port's transmitter holds up to this many bytes that its driver no longer counts.
constexpr int transmitter_fifo_bytes = 16;
constexpr machine_time transmitter_wait_limit_units = 100 * ms_units;

struct device_port {
    int fd = -1;
    std::string name; // "COM1 (/dev/ttyUSB0)", for messages
    bool terminal = false;
    termios saved{};          // the terminal's settings at the open, put back at the close
    bool modem_saved = false; // the modem lines could be read at the open
    int saved_modem = 0;
    uint32_t baud = 2400;
    bool failed = false; // a write failed: said once, bytes dropped since
    std::vector<uint8_t> queue;
    size_t head = 0;              // queue[head..] not yet taken by the device
    machine_time stuck_since = 0; // host clock: the device last took bytes, or bytes were queued
    bool stalled = false;         // bytes are dropped until the device takes them again
    bool stall_said = false;      // the stall is said once a run
    bool skip_to_status = false;  // after the resets: data bytes dropped until a status byte
    bool sent_since_settings = false;
};

size_t queued(const device_port& d) {
    return d.queue.size() - d.head;
}

void clear_queue(device_port& d) {
    d.queue.clear();
    d.head = 0;
}

size_t queue_bound(const device_port& d) {
    // Ten bits a byte on the line.
    return std::max<size_t>(queue_minimum_bytes, size_t{d.baud} / 10 * queue_seconds);
}

void push(device_port& d, uint8_t value) {
    if (queued(d) == 0) {
        clear_queue(d);
        d.stuck_since = real_clock_now();
    }
    d.queue.push_back(value);
}

// The stop's reset messages, as the program sends them.
void push_resets(device_port& d) {
    for (uint8_t b : reset_messages) push(d, b);
}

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
    clear_queue(d);
    host_sayf("%s: %s: %s; further bytes are dropped", d.name.c_str(), what, std::strerror(errno));
    exit_path_note_write_error();
}

// The device took nothing for the stall time: what is queued is dropped, and so is every byte
// until the device takes bytes again.
void stall(device_port& d) {
    clear_queue(d);
    d.stalled = true;
    d.skip_to_status = false;
    exit_path_note_write_error();
    if (d.stall_said) return;
    d.stall_said = true;
    host_sayf("%s: the device has taken nothing for %d s; bytes are dropped until it takes them "
              "again",
              d.name.c_str(), static_cast<int>(stall_units / units_per_second));
}

// Writes what the device takes now, without waiting; a stalled device is noticed here.
void pump(device_port& d) {
    while (!d.failed && queued(d) > 0) {
        const ssize_t n = write(d.fd, d.queue.data() + d.head, queued(d));
        if (n > 0) {
            d.head += static_cast<size_t>(n);
            d.stuck_since = real_clock_now();
            d.sent_since_settings = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0) errno = EIO;
        // A pulled cable (EIO), a pipe without a reader (EPIPE): the device is gone.
        return report_failure(d, "cannot write");
    }
    if (queued(d) == 0) {
        clear_queue(d);
    } else if (d.head >= queued(d)) {
        // A queue that never empties keeps only what is still to go.
        d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(d.head));
        d.head = 0;
    }
    if (queued(d) > 0 && real_clock_now() - d.stuck_since >= stall_units) {
        stall(d);
    }
}

// Waits up to `ms` for the device to take bytes (or for a signal); whether it takes them now.
bool wait_writable(const device_port& d, int ms) {
    pollfd p{d.fd, POLLOUT, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLOUT);
}

int ms_until(machine_time deadline) {
    const machine_time now = real_clock_now();
    if (now >= deadline) return 0;
    return static_cast<int>(
        std::min<machine_time>((deadline - now + ms_units - 1) / ms_units, wait_slice_ms));
}

// Bytes written that the terminal's driver has not sent yet.
int kernel_unsent(const device_port& d) {
    int n = 0;
    if (!d.terminal || ioctl(d.fd, TIOCOUTQ, &n) != 0) return 0;
    return n;
}

// Waits until the queue and the driver's buffer are empty and the transmitter has sent its last
// byte. Ends early, with false, when the device stalls, a write fails, `deadline` passes or (with
// `stop_ends_wait`) a stop signal comes.
bool drain(device_port& d, machine_time deadline, bool stop_ends_wait) {
    int last_unsent = -1;
    machine_time unsent_since = real_clock_now();
    for (;;) {
        pump(d);
        if (d.failed || d.stalled) return false;
        const int unsent = queued(d) == 0 ? kernel_unsent(d) : 0;
        if (queued(d) == 0 && unsent == 0) break;
        if ((stop_ends_wait && exit_path_stop_signalled()) || ms_until(deadline) == 0) return false;
        if (queued(d) > 0) {
            wait_writable(d, ms_until(deadline));
            continue;
        }
        // The driver is sending what it holds; a port held by flow control sends nothing.
        const machine_time now = real_clock_now();
        if (last_unsent < 0 || unsent < last_unsent) unsent_since = now;
        last_unsent = unsent;
        if (now - unsent_since >= stall_units) {
            stall(d);
            return false;
        }
        usleep(static_cast<useconds_t>(std::min(ms_until(deadline), 5) * 1000));
    }
    if (d.terminal && d.sent_since_settings) {
        // The driver's count leaves out what the transmitter holds: its time at the line's rate.
        const machine_time byte_units = units_per_second * 10 / std::max<uint32_t>(d.baud, 1);
        const machine_time tail =
            std::min(transmitter_fifo_bytes * byte_units, transmitter_wait_limit_units);
        const machine_time until = std::min(real_clock_now() + tail, deadline);
        while (ms_until(until) > 0) usleep(static_cast<useconds_t>(ms_until(until) * 1000));
    }
    return true;
}

constexpr machine_time no_deadline = ~machine_time{0} / 2;

void device_settings(void* self, const serial_line& line, machine_time) {
    auto& d = *static_cast<device_port*>(self);
    if (d.failed) return;
    // Bytes already written leave at the old rate before the new one takes effect. When a stop
    // signal cuts that wait the run is ending: the rate stays for what is still to go (the stop
    // sequence), which the close sends.
    if (!d.stalled && !drain(d, no_deadline, true) && !d.failed && !d.stalled) return;
    d.baud = line.baud;
    d.sent_since_settings = false;
    if (!d.terminal || d.failed) return;
    termios t{};
    if (tcgetattr(d.fd, &t) != 0) return report_failure(d, "cannot read the line settings");
    termios_for_line(line, t);
    if (tcsetattr(d.fd, TCSANOW, &t) != 0) return report_failure(d, "cannot set the line settings");
    // A device without modem lines (a pseudo-terminal) is used without them.
    int set = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
    int clear = (line.dtr ? 0 : TIOCM_DTR) | (line.rts ? 0 : TIOCM_RTS);
    if (set) ioctl(d.fd, TIOCMBIS, &set);
    if (clear) ioctl(d.fd, TIOCMBIC, &clear);
}

void device_byte(void* self, uint8_t value, machine_time) {
    auto& d = *static_cast<device_port*>(self);
    if (d.failed) return;
    if (d.stalled) {
        if (!wait_writable(d, 0)) return;
        // It takes bytes again: no note is left sounding from what it missed, and a message
        // whose start was dropped is not read as the reset's running status.
        d.stalled = false;
        push_resets(d);
        d.skip_to_status = true;
    }
    if (d.skip_to_status) {
        if (value < 0x80 || value >= 0xF8) return pump(d);
        d.skip_to_status = false;
    }
    push(d, value);
    pump(d);
    // Over the bound (bytes come faster than the line): wait while the device takes them.
    while (!d.failed && !d.stalled && queued(d) > queue_bound(d) && !exit_path_stop_signalled()) {
        wait_writable(d, wait_slice_ms);
        pump(d);
    }
}

// The devices open now, for the hard way out: a process that must end at once still sends
// each the reset messages and puts it back as it was.
constexpr int open_limit = 2;
struct open_device {
    volatile sig_atomic_t fd = -1;
    bool terminal = false;
    termios settings{};
    bool modem_saved = false;
    int modem = 0;
};
open_device open_devices[open_limit];

// Async-signal-safe: the reset messages with plain non-blocking writes (for a terminal that
// does not take them, after dropping what it holds), a moment for them to leave, then the
// device's settings, modem lines and sharing as they were.
void reset_devices_at_once() {
    for (const open_device& o : open_devices) {
        const int fd = o.fd;
        if (fd < 0) continue;
        if (write_whole(fd, reset_messages.data(), reset_messages.size()) !=
                reset_messages.size() &&
            o.terminal) {
            tcflush(fd, TCOFLUSH);
            write_whole(fd, reset_messages.data(), reset_messages.size());
        }
        if (!o.terminal) continue;
        for (int waited_ms = 0; waited_ms < 100; waited_ms += 5) {
            int unsent = 0;
            if (ioctl(fd, TIOCOUTQ, &unsent) != 0 || unsent == 0) break;
            const timespec slice{0, 5'000'000};
            nanosleep(&slice, nullptr);
        }
        tcsetattr(fd, TCSANOW, &o.settings);
        if (o.modem_saved) ioctl(fd, TIOCMSET, &o.modem);
        ioctl(fd, TIOCNXCL);
    }
}

void remember_device(const device_port& d) {
    static bool added = false;
    if (!added) {
        added = true;
        exit_path_add_emergency(reset_devices_at_once);
    }
    for (open_device& o : open_devices) {
        if (o.fd >= 0) continue;
        o.terminal = d.terminal;
        o.settings = d.saved;
        o.modem_saved = d.modem_saved;
        o.modem = d.saved_modem;
        o.fd = d.fd;
        return;
    }
}

void forget_device(const device_port& d) {
    for (open_device& o : open_devices)
        if (o.fd == d.fd) o.fd = -1;
}

void device_close(void* self, machine_time) {
    auto* d = static_cast<device_port*>(self);
    if (!d->failed) {
        const machine_time now = real_clock_now();
        if (d->stalled || !drain(*d, now + close_drain_units, false)) {
            // The song's last bytes cannot go: the resets go instead, alone, so that no note is
            // left sounding, for as long as the device takes bytes. For a terminal the driver
            // drops what the far end has not taken.
            if (d->terminal) tcflush(d->fd, TCOFLUSH);
            clear_queue(*d);
            d->stalled = false;
            push_resets(*d);
            if (!drain(*d, no_deadline, false) && d->terminal)
                tcflush(d->fd, TCOFLUSH); // a port held by flow control would hold the close
        }
    }
    forget_device(*d);
    if (d->terminal) {
        tcsetattr(d->fd, TCSANOW, &d->saved);
        if (d->modem_saved) ioctl(d->fd, TIOCMSET, &d->saved_modem);
        ioctl(d->fd, TIOCNXCL);
    }
    close(d->fd);
    delete d;
}

bool shared_by_all(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && device_shared_by_all(info);
}

// A FIFO opened for writing only, so that the player is never its own reader. With no reader
// yet it waits for one, saying so once; a stop signal ends the wait (-1, errno EINTR).
int open_fifo(const std::string& path, const std::string& name) {
    bool said = false;
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || (errno != ENXIO && errno != EINTR)) return fd;
        if (exit_path_stop_signalled()) {
            errno = EINTR;
            return -1;
        }
        if (!said) {
            said = true;
            host_sayf("%s: no program reads the FIFO; waiting for one", name.c_str());
        }
        usleep(wait_slice_ms * 1000);
    }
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

bool open_device_backend(const std::string& path, const port_label& label, serial_backend& backend,
                         std::string& error) {
    const std::string name = label.port + " (" + path + ")";
    struct stat info {};
    const bool fifo = stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    // Without O_NONBLOCK the open of a serial port waits for its carrier; CLOCAL is set below.
    // The descriptor stays non-blocking: a device that takes nothing must not hold the machine.
    const int fd = fifo ? open_fifo(path, name)
                        : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            error = path + " is in use by another program";
        else if (fifo && errno == EINTR)
            error = "the wait for a program to read " + path + " was stopped";
        else
            error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Another player (or any program that asks) has the device: its bytes would interleave.
    if (!shared_by_all(fd) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? path + " is in use by another program"
                                     : "cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    auto* d = new device_port;
    d->fd = fd;
    d->name = name;
    d->terminal = tcgetattr(fd, &d->saved) == 0;
    if (d->terminal) {
        d->modem_saved = ioctl(fd, TIOCMGET, &d->saved_modem) == 0;
        termios t = d->saved;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            error = "cannot set " + path + " raw: " + std::strerror(errno);
            tcsetattr(fd, TCSANOW, &d->saved);
            close(fd);
            delete d;
            return false;
        }
        // Further opens of the terminal are refused (except to a privileged program).
        ioctl(fd, TIOCEXCL);
    }
    remember_device(*d);
    backend = serial_backend{d, device_settings, device_byte, device_close};
    return true;
}

bool device_shared_by_all(const struct stat& info) {
    return S_ISCHR(info.st_mode) && major(info.st_rdev) == 1;
}

bool same_device(const struct stat& a, const struct stat& b) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    const bool nodes =
        (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) || (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode));
    return nodes && a.st_rdev == b.st_rdev;
}
