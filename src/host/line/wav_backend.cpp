// The `wav:FILE` serial backend: the built-in instrument rendering into a 44.1 kHz 16-bit
// stereo WAV file. Each message acts at the sample of its last byte's start on the line: the
// instrument renders up to that sample first. At the close it renders a second of release and
// writes the sizes into the header. A file that cannot be written in full (a full disk, a size
// limit) is said once, at the first failure, and keeps the whole frames that reached it, with
// a header that says so; the run ends with the write error status.
#include "host/line/wav_backend.h"
#include "host/line/instrument.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t header_bytes = 44;
constexpr uint32_t bytes_per_frame = 4;                        // two channels of 16 bits
constexpr uint64_t release_frames = instrument_sample_rate_hz; // one second
constexpr int chunk_frames = 4096;
constexpr size_t write_bytes = 64 * 1024; // samples are written in pieces this large
// A WAV file counts its bytes in 32 bits.
constexpr uint64_t max_frames = (0xFFFFFFFFull - header_bytes) / bytes_per_frame;

struct wav_render {
    instrument* in = nullptr;
    midi_reader reader;
    int fd = -1;
    std::string name;     // "VARNOLO_COM1: wav:song.wav", for messages
    uint64_t frames = 0;  // rendered so far
    uint64_t written = 0; // bytes that reached the file, the header included
    bool failed = false;  // a write failed: said once, rendering stopped
    bool full = false;    // the file holds all a WAV file can: said once, rendering stopped
    std::vector<float> left, right;
    std::vector<uint8_t> pending; // rendered, not yet written
};

uint64_t frame_of(machine_time t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * instrument_sample_rate_hz /
                                 units_per_second);
}

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

void write_header(uint8_t* h, uint64_t frames) {
    const uint32_t data = static_cast<uint32_t>(frames * bytes_per_frame);
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, header_bytes - 8 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);                                          // fmt chunk size
    put_u16(h + 20, 1);                                           // PCM
    put_u16(h + 22, 2);                                           // channels
    put_u32(h + 24, instrument_sample_rate_hz);                   // frames per second
    put_u32(h + 28, instrument_sample_rate_hz * bytes_per_frame); // bytes per second
    put_u16(h + 32, bytes_per_frame);                             // block align
    put_u16(h + 34, 16);                                          // bits per sample
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data);
}

int16_t to_sample(float x) {
    const float clipped = std::clamp(x, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

void say(const wav_render& w, const std::string& reason) {
    std::fprintf(stderr, "varnolo: %s: %s\n", w.name.c_str(), reason.c_str());
}

// The file cannot be written: said once; nothing more is rendered or written.
void fail(wav_render& w, const std::string& reason) {
    if (w.failed) return;
    w.failed = true;
    say(w, reason);
    exit_path_note_write_error();
}

// Writes what is pending; counts what reached the file.
void write_pending(wav_render& w) {
    size_t at = 0;
    while (!w.failed && at < w.pending.size()) {
        const ssize_t n = write(w.fd, w.pending.data() + at, w.pending.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
            w.written += static_cast<uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0) errno = EIO;
            fail(w, std::strerror(errno));
        }
    }
    w.pending.clear();
}

// Renders the samples up to (not including) frame `end`.
void render_to(wav_render& w, uint64_t end) {
    if (end > max_frames) end = max_frames;
    while (!w.failed && w.frames < end) {
        const int n = static_cast<int>(std::min<uint64_t>(chunk_frames, end - w.frames));
        instrument_render(w.in, n, w.left.data(), w.right.data());
        const size_t at = w.pending.size();
        w.pending.resize(at + size_t{bytes_per_frame} * n);
        uint8_t* p = w.pending.data() + at;
        for (int i = 0; i < n; ++i, p += bytes_per_frame) {
            put_u16(p, static_cast<uint16_t>(to_sample(w.left[i])));
            put_u16(p + 2, static_cast<uint16_t>(to_sample(w.right[i])));
        }
        w.frames += n;
        if (w.pending.size() >= write_bytes) write_pending(w);
    }
    if (w.frames >= max_frames && !w.full) {
        w.full = true;
        say(w, "the file is full (4 GiB); rendering stopped");
    }
}

void wav_settings(void*, const serial_line&, machine_time) {}

void wav_byte(void* self, uint8_t value, machine_time start) {
    auto& w = *static_cast<wav_render*>(self);
    render_to(w, frame_of(start));
    instrument_read_byte(w.in, w.reader, value);
}

void wav_close(void* self, machine_time t) {
    auto* w = static_cast<wav_render*>(self);
    render_to(*w, frame_of(t) + release_frames);
    write_pending(*w);
    // The header counts the whole frames that reached the file; a part of one is cut off.
    if (w->written >= header_bytes) {
        const uint64_t frames = (w->written - header_bytes) / bytes_per_frame;
        uint8_t header[header_bytes];
        write_header(header, frames);
        const off_t length = static_cast<off_t>(header_bytes + frames * bytes_per_frame);
        if (static_cast<uint64_t>(length) != w->written && ftruncate(w->fd, length) != 0)
            say(*w, std::string("cannot cut the file to whole frames: ") + std::strerror(errno));
        if (pwrite(w->fd, header, header_bytes, 0) != static_cast<ssize_t>(header_bytes)) {
            // Said even after a failed write: the file's sizes are then wrong.
            const std::string reason =
                std::string("cannot write the header: ") + std::strerror(errno);
            if (w->failed)
                say(*w, reason);
            else
                fail(*w, reason);
        }
    }
    if (close(w->fd) != 0) fail(*w, std::strerror(errno));
    instrument_close(w->in);
    delete w;
}

} // namespace

bool wav_backend_open(const std::string& path, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error) {
    instrument* in = instrument_open(soundfont, soundfont_loading::whole, error);
    if (!in) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        instrument_close(in);
        return false;
    }
    auto* w = new wav_render;
    w->in = in;
    w->fd = fd;
    w->name = label.setting + ": wav:" + path;
    w->left.resize(chunk_frames);
    w->right.resize(chunk_frames);
    // A header for no samples yet, so the file is a valid WAV from the start.
    w->pending.resize(header_bytes);
    write_header(w->pending.data(), 0);
    write_pending(*w);
    backend = serial_backend{w, wav_settings, wav_byte, wav_close};
    return true;
}
