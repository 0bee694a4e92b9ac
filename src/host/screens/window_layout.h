// The window's geometry and title as plain functions: which whole-pixel scale fits an area,
// where the scaled screen sits in a window of any shape, the sharp scaling's sampling, and what
// the title says.
#pragma once
#include "host/screens/now_playing.h"
#include <cstdint>
#include <string>
#include <vector>

// How the window scales the screen: sharp fills the largest 4:3 rectangle that fits, a
// whole-pixel prescale filtered linearly to that size; integer keeps whole pixels (2x5, 2x4,
// 1x2, 1x1).
enum class window_scaling { sharp, integer };

struct pixel_scale {
    int x = 1, y = 1; // each screen pixel becomes x by y window pixels
    bool operator==(const pixel_scale&) const = default;
};

// Whole-pixel scales, largest first, near the 4:3 monitor the 640x200 screen was made for
// (its pixels were about 2.4 times as tall as wide): 2x5 is 1280x1000.
inline constexpr pixel_scale window_scales[] = {{2, 5}, {2, 4}, {1, 2}, {1, 1}};

// The largest scale whose 640x200 image fits in width x height; 1x1 when none does.
pixel_scale scale_for_area(int width, int height);

struct window_rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const window_rect&) const = default;
};

// Where the scaled screen goes in a window of this size: the largest scale that fits,
// centred, with black bars around it.
window_rect letterbox(int window_width, int window_height);

// The largest 4:3 rectangle that fits in width x height, centred.
window_rect sharp_area(int width, int height);
// Where the screen goes in a window of this size, by the scaling.
window_rect screen_place(window_scaling scaling, int window_width, int window_height);

// The size a window opens at, or shrinks to, to fit an area: the largest whole-pixel scale
// that fits; sharp, the largest 4:3 rectangle that fits, up to 1280x960.
struct window_size {
    int w = 0, h = 0;
    bool operator==(const window_size&) const = default;
};
window_size window_size_for_area(window_scaling scaling, int width, int height);
// The least size the window may be made: every pixel of the screen still shown.
window_size window_least_size(window_scaling scaling);

// One shown pixel's place along an axis of the screen: it mixes source pixel `first` with the
// one after it, `weight` 256ths of the latter (0: `first` alone).
struct axis_sample {
    int first = 0;
    int weight = 0;
    bool operator==(const axis_sample&) const = default;
};
// Sharp scaling along one axis, `source` pixels shown over `shown`: each pixel is first made the
// least whole number of pixels that reaches `shown`, and that is filtered linearly to `shown`,
// so only a pixel's edge mixes with its neighbour, over less than one shown pixel.
std::vector<axis_sample> sharp_axis(int source, int shown);

// "demo.mid — playing 1:23 — Varnolo", "demo.mid — stopped — Varnolo", "… — paused 1:23 — …",
// or "Varnolo" before a song is open; in a list of songs the song's place goes first,
// "3/12 demo.mid — playing 1:23 — Varnolo". `song_path` is the name the program opened; only its
// last part is shown.
std::string window_title(const std::string& song_path, bool playing, uint64_t playing_seconds,
                         const now_playing& place = {});
