// The window's geometry and title as plain functions.
#include "host/screens/window_layout.h"
#include "machine/video.h"
#include <algorithm>
#include <cstdio>
#include <string>

// Computes where the 640x200 screen sits in a window, how its pixels are sampled and what the
// title says, from the arguments alone and without kept state. The scaling picks one of two paths:
// whole pixels go through scale_for_area, the 4:3 shape through sharp_area. Both serve placing the
// screen in a given window and choosing a window's size for an area.
pixel_scale scale_for_area(int width, int height) {
    // The first fit wins, so this relies on window_scales running from largest to smallest:
    // 1280x900 is too low for 2x5 (1000 rows) and gets 2x4, 1280x800.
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

window_rect sharp_area(int width, int height) {
    // One side keeps the window's own length and the other is cut to 4:3: 1000x600 gives 800x600,
    // placed at x = 100.
    const int w = std::min(width, height * 4 / 3);
    const int h = std::min(height, width * 3 / 4);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

window_rect screen_place(window_scaling scaling, int window_width, int window_height) {
    return scaling == window_scaling::sharp ? sharp_area(window_width, window_height)
                                            : letterbox(window_width, window_height);
}

window_size window_size_for_area(window_scaling scaling, int width, int height) {
    if (scaling == window_scaling::integer) {
        const pixel_scale s = scale_for_area(width, height);
        return {cga_width * s.x, cga_height * s.y};
    }
    // The cap is applied to the area before the 4:3 fit, so 1920x1080 gives exactly 1280x960.
    const window_rect r = sharp_area(std::min(width, 1280), std::min(height, 960));
    return {r.w, r.h};
}

window_size window_least_size(window_scaling scaling) {
    // At 640x480 each pixel is one across and 2.4 rows down.
    return scaling == window_scaling::sharp ? window_size{cga_width, cga_width * 3 / 4}
                                            : window_size{cga_width, cga_height};
}

std::vector<axis_sample> sharp_axis(int source, int shown) {
    std::vector<axis_sample> samples(size_t(std::max(shown, 0)));
    if (source <= 0 || shown <= 0) return samples;
    // Rounded up, so the prescaled axis is never shorter than the shown one: 200 rows over 480
    // give k = 3 and 600 texels.
    const int64_t k = (shown + source - 1) / source; // the prescale: k pixels for each
    const int64_t texels = int64_t(source) * k;
    // Shown pixel x's centre in prescaled pixels, less half a pixel: (2x + 1) texels / 2 shown
    // - 1/2, as a fraction over 2 * shown.
    const int64_t over = 2 * int64_t(shown);
    for (int x = 0; x < shown; ++x) {
        const int64_t at = std::max<int64_t>((2 * x + 1) * texels - shown, 0);
        const int64_t texel = at / over;
        const int64_t a = std::min<int64_t>(texel / k, source - 1);
        // The next texel usually lies in the same source pixel, and then nothing is mixed. The
        // clamp keeps the last shown pixel inside the source when texels equals shown.
        const int64_t b = std::min<int64_t>((texel + 1) / k, source - 1);
        // For 200 over 480, x = 2 gives at = 2520 and texel 2, the last of source pixel 0; the
        // remainder 600 of 960 becomes weight 160 towards pixel 1.
        samples[size_t(x)] = {int(a), b == a ? 0 : int((at % over) * 256 / over)};
    }
    return samples;
}

std::string window_title(const std::string& song_path, bool playing, uint64_t playing_seconds,
                         const now_playing& place, const std::string& play_hint) {
    const std::string app = "Varnolo";
    if (song_path.empty()) return app;
    const size_t slash = song_path.find_last_of('/');
    std::string name = slash == std::string::npos ? song_path : song_path.substr(slash + 1);
    if (place.numbered())
        name = std::to_string(place.number) + "/" + std::to_string(place.count) + " " + name;
    const std::string dash = " \u2014 ";
    const std::string listener = listener_text(place.listener, ", ");
    const std::string hint = (play_hint.empty() ? std::string() : dash + play_hint) +
                             (listener.empty() ? std::string() : dash + listener);
    // Stopped takes precedence: neither the time nor a pause is shown.
    if (!playing) return name + dash + "stopped" + hint + dash + app;
    char time[32];
    // 3725 seconds become 1:02:05; below an hour the minutes go unpadded, as in 1:23.
    const uint64_t h = playing_seconds / 3600, m = playing_seconds / 60 % 60,
                   s = playing_seconds % 60;
    if (h > 0)
        std::snprintf(time, sizeof time, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    else
        std::snprintf(time, sizeof time, "%llu:%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    return name + dash + (place.paused ? "paused " : "playing ") + time + hint + dash + app;
}
