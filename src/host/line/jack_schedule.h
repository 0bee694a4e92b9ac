// Where a message goes in a JACK cycle: the frame its time on JACK's clock falls on, a constant
// latency later, counted from the cycle's first frame. Plain arithmetic, so it is tested alone.
//
// Frames and JACK's clock are related by the cycles themselves: cycle k begins at frame F_k,
// and its process callback runs a little after the driver's clock reached F_k, late by a wake-up
// that is never negative and whose least value hardly changes. So the frame clock is the line of
// slope `rate` through the lowest of the recent points (callback time, F_k): the lower envelope,
// not the average, of when the callbacks ran. JACK's own estimate (jack_get_cycle_times,
// jack_time_to_frames) follows the average, which wanders with the host's load by several frames
// over a second; the envelope stays within a frame. The window is short enough (about half a
// second at 256 frames a period) to follow a sound card whose clock runs a little off.
#pragma once
#include <cstdint>

class jack_frame_clock {
  public:
    static constexpr int window_cycles = 512;

    // A cycle begins: its first frame (jack_last_frame_time, which wraps at 2^32) and when its
    // process callback began on JACK's clock, in microseconds.
    void cycle(uint32_t first_frame, uint64_t callback_us, uint32_t rate) {
        if (count_ == 0 || rate != rate_) {
            frames_ = 0;
            count_ = 0;
            next_ = 0;
        } else {
            frames_ += static_cast<uint32_t>(first_frame - last_first_); // across a wrap too
        }
        last_first_ = first_frame;
        rate_ = rate ? rate : 1;
        // The time of frame 0 that this cycle's callback time gives; the earliest is kept.
        const int64_t origin_ns = static_cast<int64_t>(callback_us * 1000) - frames_to_ns(frames_);
        origins_ns_[next_] = origin_ns;
        next_ = (next_ + 1) % window_cycles;
        if (count_ < window_cycles) ++count_;
        origin_ns_ = origins_ns_[0];
        for (int i = 1; i < count_; ++i)
            if (origins_ns_[i] < origin_ns_) origin_ns_ = origins_ns_[i];
    }

    // The frame of `time_ns` on JACK's clock plus `latency_frames`, counted from the first frame
    // of the current cycle, to the nearest: below 0 it is late (it goes at once, at offset 0);
    // from the cycle's length on it belongs to a later cycle.
    int64_t frames_into_cycle(uint64_t time_ns, uint32_t latency_frames) const {
        const __int128 since_ns = static_cast<__int128>(time_ns) - origin_ns_;
        const __int128 scaled = 2 * since_ns * rate_ + 1'000'000'000; // halves round up
        __int128 frame = scaled / 2'000'000'000;
        if (scaled < 0 && scaled % 2'000'000'000 != 0) --frame;
        return static_cast<int64_t>(frame - frames_) + latency_frames;
    }

  private:
    int64_t frames_to_ns(uint64_t frames) const {
        return static_cast<int64_t>(static_cast<__int128>(frames) * 1'000'000'000 / rate_);
    }

    int64_t origins_ns_[window_cycles] = {};
    int count_ = 0;
    int next_ = 0;
    int64_t origin_ns_ = 0;
    uint64_t frames_ = 0; // the current cycle's first frame, counted from the first cycle seen
    uint32_t last_first_ = 0;
    uint32_t rate_ = 1;
};

// The bits of one byte on the line, doubled (a 5-bit word with two stop bits has one and a
// half): start bit, data bits, parity bit, stop bits.
inline uint32_t frame_half_bits(uint32_t data_bits, bool parity, uint32_t stop_bits) {
    const uint32_t stop_half_bits = stop_bits == 2 ? (data_bits == 5 ? 3 : 4) : 2;
    return 2 * (1 + data_bits + (parity ? 1 : 0)) + stop_half_bits;
}
