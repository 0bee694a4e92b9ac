// The window's geometry and title as plain functions.
#include "host/screens/window_layout.h"
#include "machine/video.h"
#include <cstdio>
#include <string>

pixel_scale scale_for_area(int width, int height) {
    for (const pixel_scale& s : window_scales)
        if (cga_width * s.x <= width && cga_height * s.y <= height) return s;
    return {1, 1};
}

window_rect letterbox(int window_width, int window_height) {
    const pixel_scale s = scale_for_area(window_width, window_height);
    const int w = cga_width * s.x;
    const int h = cga_height * s.y;
    // A window smaller than the screen shows its top left part.
    return {w < window_width ? (window_width - w) / 2 : 0,
            h < window_height ? (window_height - h) / 2 : 0, w, h};
}

std::string window_title(const std::string& song_path, bool playing, uint64_t playing_seconds,
                         const now_playing& place) {
    const std::string app = "Varnolo";
    if (song_path.empty()) return app;
    const size_t slash = song_path.find_last_of('/');
    std::string name = slash == std::string::npos ? song_path : song_path.substr(slash + 1);
    if (place.numbered())
        name = std::to_string(place.number) + "/" + std::to_string(place.count) + " " + name;
    const std::string dash = " \u2014 ";
    if (!playing) return name + dash + "stopped" + dash + app;
    char time[32];
    const uint64_t h = playing_seconds / 3600, m = playing_seconds / 60 % 60,
                   s = playing_seconds % 60;
    if (h > 0)
        std::snprintf(time, sizeof time, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    else
        std::snprintf(time, sizeof time, "%llu:%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    return name + dash + (place.paused ? "paused " : "playing ") + time + dash + app;
}
