// Where a message goes in a JACK cycle: the frame its time on JACK's clock falls on, a constant
// latency later, counted from the cycle's first frame. Plain arithmetic, so it is tested alone.
//
// Frames and JACK's clock are related by the cycles themselves: cycle k begins at frame F_k,
// and its process callback runs a little after the driver's clock reached F_k, late by a wake-up
// that is never negative. So each callback gives a time of frame 0 (its time less F_k / rate)
// that is too late by its wake-up, and the earliest of many is nearly right. The frame clock is
// the line of slope `rate` through the earliest of the last 24 blocks of 64 cycles (some 8 s at
// 256 frames and 48 kHz): the lower envelope, not the average, of when the callbacks ran.
// JACK's own estimate (jack_get_cycle_times, jack_time_to_frames) follows the average wake-up,
// which wanders with the host's load by several frames within a second; so do the minima of
// short windows, by a frame or two, as the machine's own thread (at a higher priority than
// JACK's) keeps the callbacks waiting while a song plays. A clock that runs a little off the
// host's is followed block by block; one that falls behind by a millisecond or more at once, or
// an xrun (after which the dummy driver, for one, starts its clock anew), is learnt anew.
#pragma once
#include "host/line/line_frame.h"
#include <cstdint>

class jack_frame_clock {
  public:
    static constexpr uint32_t block_cycles = 64;
    static constexpr int window_blocks = 24;
    static constexpr int64_t jump_ns = 1'000'000;

    // A cycle begins: its first frame (jack_last_frame_time, which wraps at 2^32) and when its
    // process callback began on JACK's clock, in microseconds. `restarted`: the driver has had
    // an xrun since the cycle before.
    void cycle(uint32_t first_frame, uint64_t callback_us, uint32_t rate, bool restarted = false) {
        if (cycles_ == 0 || rate != rate_) {
            frames_ = 0;
            restarted = true;
        } else {
            frames_ += static_cast<uint32_t>(first_frame - last_first_); // across a wrap too
        }
        if (restarted) {
            kept_ = 0;
            in_block_ = 0;
        }
        ++cycles_;
        last_first_ = first_frame;
        rate_ = rate ? rate : 1;
        const int64_t origin_ns = static_cast<int64_t>(callback_us * 1000) - frames_to_ns(frames_);
        if (in_block_ == 0 || origin_ns < block_min_ns_) block_min_ns_ = origin_ns;
        if (kept_ == 0 || block_min_ns_ < origin_ns_) origin_ns_ = block_min_ns_;
        if (++in_block_ < block_cycles) return;
        in_block_ = 0;
        if (kept_ > 0 && block_min_ns_ - origin_ns_ > jump_ns) kept_ = 0; // fallen behind
        minima_[(first_kept_ + kept_) % window_blocks] = block_min_ns_;
        if (kept_ < window_blocks)
            ++kept_;
        else
            first_kept_ = (first_kept_ + 1) % window_blocks;
        origin_ns_ = block_min_ns_;
        for (int i = 0; i < kept_; ++i)
            if (minima_[(first_kept_ + i) % window_blocks] < origin_ns_)
                origin_ns_ = minima_[(first_kept_ + i) % window_blocks];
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

    uint64_t cycles_ = 0;
    uint64_t frames_ = 0; // the current cycle's first frame, counted from the first cycle seen
    uint32_t last_first_ = 0;
    uint32_t rate_ = 1;
    uint32_t in_block_ = 0;
    int64_t block_min_ns_ = 0;
    int64_t minima_[window_blocks] = {}; // the last blocks' minima, oldest first
    int first_kept_ = 0;
    int kept_ = 0;
    int64_t origin_ns_ = 0; // the time of frame 0 on JACK's clock
};
