// The `wav:FILE` serial backend: the built-in instrument rendering into a 44.1 kHz stereo sound
// file written by libsndfile: 16-bit WAV, or by the file name's extension 16-bit FLAC, Ogg
// Vorbis or 16-bit AIFF. Each message acts at the sample of its last byte's start on the line:
// the instrument renders up to that sample first. At the close it renders a second of release
// and the header gets the file's sizes. libsndfile writes through calls of our own, so that a
// file that cannot be written in full (a full disk, a size limit) is said once, at the first
// failure, and keeps what reached it, a WAV or AIFF file the whole frames with a header that
// counts them; the run ends with the write error status. A render's file is written beside
// FILE and takes its place only when the run ends well. Into a pipe (`-o -`) the file goes out
// in order and nothing is gone back over: the header, held until libsndfile has written it
// whole, gives WAV's and AIFF's sizes as unknown (all ones, as a stream's readers take it), and
// FLAC's count of samples stays 0, unknown.
#include "host/line/wav_backend.h"
#include "host/line/instrument.h"
#include "host/line/output_file.h"
#include "host/line/port_label.h"
#include "host/line/sound_file_kind.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t bytes_per_frame = 4;                         // two channels of 16 bits
constexpr uint64_t release_frames = instrument_sample_rate_hz; // one second
constexpr int chunk_frames = 4096;
constexpr size_t write_frames = 16 * 1024; // samples go to libsndfile in pieces of 64 KiB

struct wav_render {
    instrument* in = nullptr;
    midi_reader reader;
    output_file out;
    SNDFILE* sound = nullptr;
    sound_file_kind kind = sound_file_kind::wav;
    std::string name;    // "VARNOLO_COM1: wav:song.wav", for messages
    uint64_t frames = 0; // rendered so far
    uint64_t max_frames = UINT64_MAX;
    bool failed = false;  // a write failed: said once, rendering stopped
    bool full = false;    // the file holds all its header can count: said once, rendering stopped
    bool closing = false; // libsndfile is writing the header's sizes
    // Where libsndfile writes, and how far the bytes that truly reached the file go.
    int64_t position = 0, reached = 0;
    int64_t data_start = 0; // WAV and AIFF: where the frames start
    // Into a pipe: what libsndfile writes while it opens, held until the header is whole.
    bool streaming = false, header_held = false;
    std::vector<uint8_t> header;
    std::vector<float> left, right;
    std::vector<int16_t> samples; // rendered, not yet handed to libsndfile, interleaved
    std::vector<float> vorbis;    // the same for Ogg Vorbis, which takes floating point
};

uint64_t frame_of(machine_time t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * instrument_sample_rate_hz /
                                 units_per_second);
}

int16_t to_sample(float x) {
    const float clipped = std::clamp(x, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(clipped * 32767.0f));
}

bool counts_frames(const wav_render& w) {
    return w.kind == sound_file_kind::wav || w.kind == sound_file_kind::aiff;
}

void say(const wav_render& w, const std::string& reason) {
    host_sayf("%s: %s", w.name.c_str(), reason.c_str());
}

// The file cannot be written: said once; nothing more is rendered or written.
void fail(wav_render& w, const std::string& reason) {
    if (w.failed) return;
    w.failed = true;
    say(w, reason);
    exit_path_note_write_error();
}

// ---- The file as libsndfile writes it ------------------------------------------------------

// The file's length as the header is to count it: for WAV and AIFF what reached the file, cut
// to whole frames.
sf_count_t file_length(void* self) {
    auto& w = *static_cast<wav_render*>(self);
    if (w.header_held) return static_cast<sf_count_t>(w.header.size());
    if (!counts_frames(w) || w.data_start == 0 || w.reached <= w.data_start) return w.reached;
    return w.data_start + (w.reached - w.data_start) / bytes_per_frame * bytes_per_frame;
}

// The end is where the file truly ends. At the close libsndfile seeks to the end of what it
// wrote and counts the frames up to there, so no seek then goes past the true end.
sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto& w = *static_cast<wav_render*>(self);
    const int64_t end = file_length(self);
    const int64_t from = whence == SEEK_CUR ? w.position : whence == SEEK_END ? end : 0;
    if (from + offset < 0) return -1;
    w.position = w.closing ? std::min(from + offset, end) : from + offset;
    return w.position;
}

sf_count_t read_nothing(void*, sf_count_t, void*) {
    return 0;
}

// Writes what libsndfile hands over at its position, and tells it how much reached the file, so
// that it counts only those frames. After a failure new bytes are not tried any more, only the
// header's sizes over bytes already written.
sf_count_t write_bytes(const void* data, sf_count_t count, void* self) {
    auto& w = *static_cast<wav_render*>(self);
    const auto* p = static_cast<const uint8_t*>(data);
    int64_t at = w.position;
    int64_t left = count;
    if (w.header_held) {
        if (w.header.size() < static_cast<size_t>(at + left)) w.header.resize(at + left);
        std::memcpy(w.header.data() + at, p, static_cast<size_t>(left));
        w.position += left;
        return count;
    }
    if (w.streaming && at < w.reached) {
        // Gone back over (the header's sizes at the close): what went out stays as it went.
        const int64_t skip = std::min(left, w.reached - at);
        p += skip;
        at += skip;
        left -= skip;
    }
    if (w.failed && at + left > w.reached) left = std::max<int64_t>(w.reached - at, 0);
    while (left > 0) {
        const ssize_t n = w.streaming ? write(w.out.fd, p, static_cast<size_t>(left))
                                      : pwrite(w.out.fd, p, static_cast<size_t>(left), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            const std::string reason = std::strerror(errno);
            // Said even after a failed write: the file's sizes are then wrong.
            if (w.closing && w.failed)
                say(w, "cannot write the header: " + reason);
            else
                fail(w, w.closing ? "cannot write the header: " + reason : reason);
            break;
        }
        p += n;
        at += n;
        left -= n;
        w.reached = std::max(w.reached, at);
    }
    const int64_t written = at - w.position;
    w.position = at;
    return written;
}

sf_count_t tell(void* self) {
    return static_cast<wav_render*>(self)->position;
}

// Puts a 32-bit size into the held header, little-endian (WAV) or big-endian (AIFF).
void put_size(std::vector<uint8_t>& header, size_t at, uint32_t size, bool big_endian) {
    if (at + 4 > header.size()) return;
    for (int i = 0; i < 4; ++i)
        header[at + i] = static_cast<uint8_t>(size >> (8 * (big_endian ? 3 - i : i)));
}

// Where a chunk starts in the held header, walked from chunk to chunk past the form's own 12
// bytes (sizes little-endian in WAV, big-endian in AIFF, each chunk of an even length); 0 for
// none.
size_t chunk_at(const std::vector<uint8_t>& header, const char* id, bool big_endian) {
    for (size_t i = 12; i + 8 <= header.size();) {
        if (std::memcmp(header.data() + i, id, 4) == 0) return i;
        uint32_t size = 0;
        for (int b = 0; b < 4; ++b)
            size |= uint32_t{header[i + 4 + size_t(b)]} << (8 * (big_endian ? 3 - b : b));
        i += 8 + size + (size & 1);
    }
    return 0;
}

// The header is whole: its sizes say "unknown" (WAV's and AIFF's form and data chunk all ones,
// AIFF's count of frames the most the rest allows), and it goes out.
void send_header(wav_render& w) {
    w.header_held = false;
    std::vector<uint8_t> header;
    header.swap(w.header);
    const bool aiff = w.kind == sound_file_kind::aiff;
    if (w.kind == sound_file_kind::wav) {
        put_size(header, 4, 0xFFFFFFFF, false);
        if (const size_t data = chunk_at(header, "data", false))
            put_size(header, data + 4, 0xFFFFFFFF, false);
    } else if (aiff) {
        put_size(header, 4, 0xFFFFFFFF, true);
        if (const size_t ssnd = chunk_at(header, "SSND", true))
            put_size(header, ssnd + 4, 0xFFFFFFFF, true);
        if (const size_t comm = chunk_at(header, "COMM", true))
            put_size(header, comm + 10, 0xFFFFFFFF / bytes_per_frame, true);
    }
    const int64_t end = w.position;
    w.position = 0;
    write_bytes(header.data(), static_cast<sf_count_t>(header.size()), &w);
    w.position = end;
}

// ---- Rendering ------------------------------------------------------------------------------

// Hands the rendered samples to libsndfile.
void write_pending(wav_render& w) {
    if (!w.failed && !w.samples.empty())
        sf_writef_short(w.sound, w.samples.data(), sf_count_t(w.samples.size() / 2));
    if (!w.failed && !w.vorbis.empty())
        sf_writef_float(w.sound, w.vorbis.data(), sf_count_t(w.vorbis.size() / 2));
    w.samples.clear();
    w.vorbis.clear();
}

// Renders the samples up to (not including) frame `end`.
void render_to(wav_render& w, uint64_t end) {
    if (end > w.max_frames) end = w.max_frames;
    while (!w.failed && w.frames < end) {
        const int n = static_cast<int>(std::min<uint64_t>(chunk_frames, end - w.frames));
        instrument_render(w.in, n, w.left.data(), w.right.data());
        for (int i = 0; i < n; ++i) {
            if (w.kind == sound_file_kind::ogg) {
                w.vorbis.push_back(std::clamp(w.left[i], -1.0f, 1.0f));
                w.vorbis.push_back(std::clamp(w.right[i], -1.0f, 1.0f));
            } else {
                w.samples.push_back(to_sample(w.left[i]));
                w.samples.push_back(to_sample(w.right[i]));
            }
        }
        w.frames += n;
        if (w.samples.size() + w.vorbis.size() >= 2 * write_frames) write_pending(w);
    }
    if (w.frames >= w.max_frames && !w.full) {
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
    w->closing = true;
    const int closed = sf_close(w->sound);
    if (closed != 0 && !w->failed) fail(*w, sf_error_number(closed));
    // A part of a frame that reached the file is cut off, as the header does not count it.
    const int64_t length = file_length(w);
    if (!w->streaming && length != w->reached && ftruncate(w->out.fd, length) != 0)
        say(*w, std::string("cannot cut the file to whole frames: ") + std::strerror(errno));
    if (close(w->out.fd) != 0) fail(*w, std::strerror(errno));
    std::string error;
    if (!output_file_finish(w->out, output_file_kept(w->failed), error)) {
        say(*w, error);
        exit_path_note_write_error();
    }
    instrument_close(w->in);
    delete w;
}

int format_of(sound_file_kind kind) {
    switch (kind) {
    case sound_file_kind::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case sound_file_kind::ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case sound_file_kind::aiff: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    default: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

} // namespace

bool wav_backend_open(const std::string& path, output_place place, sound_file_kind kind,
                      const std::string& soundfont, const port_label& label,
                      serial_backend& backend, std::string& error) {
    instrument* in = instrument_open(soundfont, error);
    if (!in) return false;
    auto* w = new wav_render;
    w->in = in;
    w->name = label.setting +
              (place == output_place::standard_output ? ": standard output" : ": wav:" + path);
    if (kind == sound_file_kind::none) kind = sound_file_kind_of(path);
    w->kind = kind == sound_file_kind::none ? sound_file_kind::wav : kind;
    if (!output_file_open(path, place, w->out, error)) {
        instrument_close(in);
        delete w;
        return false;
    }
    w->left.resize(chunk_frames);
    w->right.resize(chunk_frames);
    (w->kind == sound_file_kind::ogg ? w->vorbis.reserve(2 * (write_frames + chunk_frames))
                                     : w->samples.reserve(2 * (write_frames + chunk_frames)));
    // The header is written now, for no samples yet, so the file is valid from the start.
    static SF_VIRTUAL_IO calls = {file_length, seek, read_nothing, write_bytes, tell};
    SF_INFO info{};
    info.samplerate = instrument_sample_rate_hz;
    info.channels = 2;
    info.format = format_of(w->kind);
    w->streaming = w->header_held = !w->out.seekable;
    w->sound = sf_open_virtual(&calls, SFM_WRITE, &info, w);
    if (!w->sound) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        close(w->out.fd);
        std::string ignored;
        output_file_finish(w->out, false, ignored);
        instrument_close(in);
        delete w;
        return false;
    }
    if (w->header_held) send_header(*w);
    if (counts_frames(*w)) {
        w->data_start = w->position;
        // A WAV or AIFF file counts its bytes in 32 bits.
        w->max_frames = static_cast<uint64_t>((0xFFFFFFFFll - w->data_start) / bytes_per_frame);
    }
    backend = serial_backend{w, wav_settings, wav_byte, wav_close};
    return true;
}
