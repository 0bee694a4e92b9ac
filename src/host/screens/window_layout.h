// The window's geometry and title as plain functions: which whole-pixel scale fits an area,
// where the scaled screen sits in a window of any shape, and what the title says.
#pragma once
#include "host/screens/now_playing.h"
#include <cstdint>
#include <string>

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

// "demo.mid — playing 1:23 — Varnolo", "demo.mid — stopped — Varnolo", "… — paused 1:23 — …",
// or "Varnolo" before a song is open; in a list of songs the song's place goes first,
// "3/12 demo.mid — playing 1:23 — Varnolo". `song_path` is the name the program opened; only its
// last part is shown.
std::string window_title(const std::string& song_path, bool playing, uint64_t playing_seconds,
                         const now_playing& place = {});
