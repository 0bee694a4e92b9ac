// The progress line of a render, driven by the machine's screen refresh (the run indicator
// blinks while the song plays, so it comes often) and paced by the host's clock.
#include "host/screens/render_progress.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

struct progress_state {
    const song_files* files = nullptr;
    double length_seconds = -1; // found once the song is loaded
    uint64_t next_ns = 0;
    bool shown = false;
};
progress_state progress;

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

constexpr uint8_t graphics_mode = 6;

void clear_line() {
    if (!progress.shown) return;
    progress.shown = false;
    static const char clear[] = "\r\033[K";
    (void)!write(STDERR_FILENO, clear, sizeof clear - 1);
}

void show(void*, const uint8_t*, uint8_t video_mode) {
    // Back in text mode the program prints its report: the line makes way for it.
    if (video_mode != graphics_mode) return clear_line();
    // Nothing to say before the song is loaded.
    if (!progress.files || progress.files->opened_bytes.empty()) return;
    const uint64_t now_ns = monotonic_ns();
    if (now_ns < progress.next_ns) return;
    progress.next_ns = now_ns + 500'000'000u;
    if (progress.length_seconds < 0 && progress.files && !progress.files->opened_bytes.empty())
        progress.length_seconds = song_seconds(progress.files->opened_bytes);
    machine_time since = 0;
    const uint64_t played =
        machine_port_open(&since) ? (machine_now() - since) / units_per_second : 0;
    const uint64_t total = progress.length_seconds < 0 ? 0 : uint64_t(progress.length_seconds);
    char line[96];
    const int n = std::snprintf(
        line, sizeof line, "\rvarnolo: rendering %llu:%02llu of %llu:%02llu\033[K",
        static_cast<unsigned long long>(played / 60), static_cast<unsigned long long>(played % 60),
        static_cast<unsigned long long>(total / 60), static_cast<unsigned long long>(total % 60));
    if (n > 0 && write(STDERR_FILENO, line, static_cast<size_t>(n)) == n) progress.shown = true;
}

} // namespace

double song_seconds(const std::vector<uint8_t>& b) {
    if (b.size() < 22 || std::memcmp(b.data(), "MThd", 4) != 0 ||
        std::memcmp(b.data() + 14, "MTrk", 4) != 0)
        return 0;
    const int division = static_cast<int16_t>(b[12] << 8 | b[13]);
    if (division <= 0) return 0;
    double seconds = 0;
    double seconds_per_tick = 1.0 / division; // 60 beats a minute
    size_t at = 22;
    uint8_t status = 0;
    auto varlen = [&](uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= b.size()) return false;
            const uint8_t byte = b[at++];
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) return true;
        }
        return true;
    };
    for (;;) {
        uint32_t delta = 0;
        if (!varlen(delta) || at >= b.size()) break;
        seconds += delta * seconds_per_tick;
        uint8_t first = b[at];
        if (first == 0xFF) {
            if (at + 2 >= b.size()) break;
            const uint8_t type = b[at + 1];
            at += 2;
            uint32_t length = 0;
            if (!varlen(length) || at + length > b.size()) break;
            if (type == 0x2F) break;
            if (type == 0x51 && length == 3) {
                const uint32_t us = uint32_t{b[at]} << 16 | b[at + 1] << 8 | b[at + 2];
                if (us > 0) seconds_per_tick = us / 1e6 / division;
            }
            at += length;
        } else if (first == 0xF0 || first == 0xF7) {
            ++at;
            uint32_t length = 0;
            if (!varlen(length) || at + length > b.size()) break;
            at += length;
        } else {
            if (first & 0x80) {
                status = first;
                ++at;
            }
            if (!status) {
                ++at;
                continue;
            }
            at += (status & 0xE0) == 0xC0 ? 1 : 2;
        }
    }
    return seconds;
}

display open_render_progress(const song_files* files) {
    progress = progress_state{files};
    return display{nullptr, show};
}

void close_render_progress() {
    clear_line();
}
