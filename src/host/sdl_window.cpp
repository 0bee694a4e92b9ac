// The SDL2 window: shows the 640x200 screen scaled by whole pixels to about the 4:3 shape of
// the monitor it was made for, and hands its key presses on as BIOS key codes. Closing the
// window quits as F9 then "y" would. All SDL calls happen on the main thread, inside the key
// poll, the input check of the real-time clock and the display's show.
#include "host/host.h"
#include "host/key_mapping.h"
#include "machine/video.h"
#include <SDL.h>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

constexpr uint8_t graphics_mode = 6;
constexpr uint16_t key_f9 = 0x4300;
constexpr uint16_t key_y = 0x1579;
constexpr size_t queue_limit = 32; // keys beyond this are dropped, as a full buffer would
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t black = 0xFF000000;

struct window_state {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(cga_width * cga_height, black);
    std::deque<uint16_t> keys;
    bool closed = false;
    bool next_is_f9 = true;
};
window_state* the_window = nullptr;

void present(window_state& w) {
    SDL_UpdateTexture(w.texture, nullptr, w.pixels.data(), cga_width * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
}

void show(void* self, const uint8_t* video_memory, uint8_t video_mode) {
    auto& w = *static_cast<window_state*>(self);
    if (video_mode == graphics_mode) {
        for (int y = 0; y < cga_height; ++y)
            for (int x = 0; x < cga_width; ++x)
                w.pixels[size_t(y * cga_width + x)] = cga_pixel(video_memory, x, y) ? white : black;
    } else {
        std::fill(w.pixels.begin(), w.pixels.end(), black);
    }
    present(w);
}

key_modifiers modifiers_of(uint16_t mod) {
    key_modifiers mods;
    mods.shift = mod & KMOD_SHIFT;
    mods.ctrl = mod & KMOD_CTRL;
    mods.alt = mod & KMOD_ALT;
    mods.num_lock = mod & KMOD_NUM;
    return mods;
}

// Takes every waiting event: key presses into the queue, a close request, a redraw.
void pump(window_state& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: w.closed = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.closed = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) present(w);
            break;
        case SDL_KEYDOWN: {
            const uint16_t code = bios_key_for_usage(static_cast<uint16_t>(e.key.keysym.scancode),
                                                     modifiers_of(e.key.keysym.mod));
            if (code != 0 && w.keys.size() < queue_limit) w.keys.push_back(code);
            break;
        }
        default: break;
        }
    }
}

bool poll(void* self, uint16_t* key) {
    auto& w = *static_cast<window_state*>(self);
    pump(w);
    if (!w.keys.empty()) {
        *key = w.keys.front();
        w.keys.pop_front();
        return true;
    }
    if (w.closed) {
        // F9 opens the quit box and "y" confirms it, from wherever the program waits.
        *key = w.next_is_f9 ? key_f9 : key_y;
        w.next_is_f9 = !w.next_is_f9;
        return true;
    }
    return false;
}

bool input_waiting(void* self) {
    auto& w = *static_cast<window_state*>(self);
    pump(w);
    return !w.keys.empty() || w.closed;
}

} // namespace

void close_sdl_window() {
    if (!the_window) return;
    window_state* w = the_window;
    the_window = nullptr;
    SDL_DestroyTexture(w->texture);
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
    SDL_Quit();
    delete w;
}

namespace {

// Whole-pixel scales, best first: 2x5 is closest to 4:3, the others for smaller desktops.
struct scale {
    int x, y;
};
constexpr scale scales[] = {{2, 5}, {2, 4}, {1, 2}, {1, 1}};

scale choose_scale() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return scales[0];
    for (const scale& s : scales)
        if (cga_width * s.x <= usable.w && cga_height * s.y <= usable.h) return s;
    return scales[std::size(scales) - 1];
}

} // namespace

bool open_sdl_window(display& screen, key_source& keys, std::string& error) {
    if (the_window) {
        error = "the window is already open";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    auto* w = new window_state;
    const scale s = choose_scale();
    w->window = SDL_CreateWindow("Varnolo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 cga_width * s.x, cga_height * s.y, SDL_WINDOW_SHOWN);
    if (w->window) w->renderer = SDL_CreateRenderer(w->window, -1, 0);
    if (w->renderer)
        w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, cga_width, cga_height);
    if (!w->texture) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        the_window = w;
        close_sdl_window();
        return false;
    }
    SDL_StopTextInput();
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    present(*w);
    the_window = w;
    real_clock_watch_input(input_waiting, w);
    screen.self = w;
    screen.show = show;
    keys.self = w;
    keys.poll = poll;
    return true;
}
