// The `wav:FILE` serial backend: the built-in instrument rendering into a 44.1 kHz 16-bit
// stereo WAV file. Each message acts at the sample of its last byte's start on the line: the
// instrument renders up to that sample first. At the close it renders a second of release and
// writes the sizes into the header.
#include "host/host.h"
#include "host/instrument.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t header_bytes = 44;
constexpr uint32_t bytes_per_frame = 4;                        // two channels of 16 bits
constexpr uint64_t release_frames = instrument_sample_rate_hz; // one second
constexpr int chunk_frames = 4096;
// A WAV file counts its bytes in 32 bits.
constexpr uint64_t max_frames = (0xFFFFFFFFull - header_bytes) / bytes_per_frame;

struct wav_render {
    instrument* in = nullptr;
    midi_reader reader;
    std::FILE* file = nullptr;
    std::string path;
    uint64_t frames = 0; // rendered and written so far
    bool failed = false; // a write failed or the file is full: said once, rendering stopped
    std::vector<float> left, right;
    std::vector<uint8_t> bytes;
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

void fail(wav_render& w, const std::string& reason) {
    if (w.failed) return;
    w.failed = true;
    std::fprintf(stderr, "varnolo: wav: %s: %s; rendering stopped\n", w.path.c_str(),
                 reason.c_str());
}

// Renders and writes the samples up to (not including) frame `end`.
void render_to(wav_render& w, uint64_t end) {
    if (end > max_frames) end = max_frames;
    while (!w.failed && w.frames < end) {
        const int n = static_cast<int>(std::min<uint64_t>(chunk_frames, end - w.frames));
        instrument_render(w.in, n, w.left.data(), w.right.data());
        for (int i = 0; i < n; ++i) {
            put_u16(&w.bytes[4 * i], static_cast<uint16_t>(to_sample(w.left[i])));
            put_u16(&w.bytes[4 * i + 2], static_cast<uint16_t>(to_sample(w.right[i])));
        }
        if (std::fwrite(w.bytes.data(), bytes_per_frame, n, w.file) != static_cast<size_t>(n))
            fail(w, std::strerror(errno));
        w.frames += n;
    }
    if (w.frames >= max_frames) fail(w, "the file is full (4 GiB)");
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
    uint8_t header[header_bytes];
    write_header(header, w->frames);
    if (std::fseek(w->file, 0, SEEK_SET) != 0 || std::fwrite(header, header_bytes, 1, w->file) != 1)
        fail(*w, std::strerror(errno));
    if (std::fclose(w->file) != 0) fail(*w, std::strerror(errno));
    instrument_close(w->in);
    delete w;
}

} // namespace

bool open_wav_backend(const std::string& path, const std::string& soundfont, const port_label&,
                      serial_backend& backend, std::string& error) {
    instrument* in = instrument_open(soundfont, error);
    if (!in) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        instrument_close(in);
        return false;
    }
    auto* w = new wav_render;
    w->in = in;
    w->file = file;
    w->path = path;
    w->left.resize(chunk_frames);
    w->right.resize(chunk_frames);
    w->bytes.resize(chunk_frames * bytes_per_frame);
    // A header for no samples yet, so the file is a valid WAV from the start.
    uint8_t header[header_bytes];
    write_header(header, 0);
    if (std::fwrite(header, header_bytes, 1, file) != 1) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::fclose(file);
        instrument_close(in);
        delete w;
        return false;
    }
    backend = serial_backend{w, wav_settings, wav_byte, wav_close};
    return true;
}
