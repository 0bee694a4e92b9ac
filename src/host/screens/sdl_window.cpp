// The SDL2 window: shows the 640x200 screen in the largest 4:3 rectangle that fits, the shape of
// the monitor it was made for, with sharp scaling (a whole-pixel prescale filtered linearly to
// the size), or at a whole-pixel scale near 4:3; letterboxed in a window of any size or full
// screen. It hands its key presses on as BIOS key codes. Only the rows that changed are drawn
// and pushed to the window; nothing is pushed while the screen stands still. While the song
// stands paused the panel is drawn dimmed (the screen itself is left as it is). Closing the
// window, losing it to the window system or its being destroyed by another client asks the host
// to quit, as a confirmed quit does; the X server going away ends the run as a terminal that
// goes away does. All SDL calls happen on the main thread, inside the key poll, the input check
// of the real-time clock and the display's show.
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "host/screens/key_mapping.h"
#include "host/screens/window.h"
#include "host/screens/window_layout.h"
#include "host/songs/song_files.h"
#include "machine/key_codes.h"
#include "machine/video.h"
#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <vector>
// Last: it brings the X11 headers and their macros.
#include <SDL_syswm.h>

namespace {

constexpr size_t queue_limit = 32; // keys beyond this are dropped, as a full buffer would

// How bright a lit pixel is shown while the song stands paused, of 255: the panel dimmed, so
// that the pause shows without a title (full screen, no window manager).
constexpr int paused_level = 96;

// Where the screen goes in the window's surface, and for sharp scaling how each shown column and
// row samples the screen; the greys its mixes give (255: a lit pixel), dimmed while paused.
struct window_layout {
    int surface_width = 0, surface_height = 0;
    window_rect place;
    std::vector<axis_sample> across, down;
    Uint32 grey[256] = {};
};

struct window_state {
    SDL_Window* window = nullptr;
    const song_files* song = nullptr;
    const now_playing* place = nullptr;
    int title_number = 0; // the place and pause the title last looked at
    bool title_paused = false;
    listener_settings title_listener;
    bool dimmed = false; // the panel is drawn dimmed: the song stands paused
    window_scaling scaling = window_scaling::sharp;
    window_layout layout;
    // The screen as last drawn, in the layout of mode 6 video memory; all 0 in text mode.
    uint8_t drawn[cga_memory_size] = {};
    int drawn_width = 0, drawn_height = 0; // the window surface it was drawn into
    std::deque<uint16_t> keys;
    bool closed = false;
    bool lost = false;        // the window system's connection is gone: no SDL call any more
    bool server_gone = false; // ... and the X server with it: said once, the run ends
    bool destroyed = false;   // another client destroyed the window: nothing is drawn on it
    // On X11: the connection and window, and what of Xlib the title needs.
    Display* x_display = nullptr;
    Window x_window = 0;
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    int (*change_property)(Display*, Window, Atom, Atom, int, int, const unsigned char*,
                           int) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*events_queued)(Display*, int) = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    std::string display_name;
    int x_fd = -1;
    std::string title;
    machine_time next_title_units = 0;
    bool fitting = true; // still looking for the window's frame to fit the desktop
    Uint32 fit_until_ms = 0;
};
window_state* the_window = nullptr;

const uint8_t blank_screen[cga_memory_size] = {};

int row_offset(int y) {
    return cga_offset(0, y);
}

// Draws source rows [y0, y1), bytes [b0, b1) of each, at a whole-pixel scale into the surface.
void draw_rows(SDL_Surface* surface, const window_layout& l, const uint8_t* screen, int y0, int y1,
               int b0, int b1) {
    const window_rect& place = l.place;
    const int sx = place.w / cga_width, sy = place.h / cga_height;
    const Uint32 colour[2] = {l.grey[0], l.grey[255]};
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = screen + row_offset(y);
        // Runs of one colour, each filled as one scaled rectangle.
        int x = b0 * 8;
        const int end = b1 * 8;
        while (x < end) {
            const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
            int run_end = x + 1;
            while (run_end < end && ((row[run_end >> 3] >> (7 - (run_end & 7))) & 1) == bit)
                ++run_end;
            SDL_Rect r{place.x + x * sx, place.y + y * sy, (run_end - x) * sx, sy};
            SDL_FillRect(surface, &r, colour[bit]);
            x = run_end;
        }
    }
}

void lay_out(window_state& w, SDL_Surface* surface) {
    window_layout& l = w.layout;
    l.surface_width = surface->w;
    l.surface_height = surface->h;
    l.place = screen_place(w.scaling, surface->w, surface->h);
    for (int g = 0; g < 256; ++g) {
        const auto v = static_cast<Uint8>(w.dimmed ? (g * paused_level + 127) / 255 : g);
        l.grey[g] = SDL_MapRGB(surface->format, v, v, v);
    }
    if (w.scaling != window_scaling::sharp) return;
    l.across = sharp_axis(cga_width, l.place.w);
    l.down = sharp_axis(cga_height, l.place.h);
}

int pixel(const uint8_t* screen, int x, int y) {
    return (screen[row_offset(y) + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// The shown pixels [first, last) along an axis whose samples read source pixels [s0, s1).
std::pair<int, int> shown_range(const std::vector<axis_sample>& samples, int s0, int s1) {
    const auto reads_before = [](const axis_sample& a, int s) { return a.first + 1 < s; };
    const auto reads_after = [](int s, const axis_sample& a) { return s < a.first; };
    const int first =
        int(std::lower_bound(samples.begin(), samples.end(), s0, reads_before) - samples.begin());
    const int last = int(std::upper_bound(samples.begin(), samples.end(), s1 - 1, reads_after) -
                         samples.begin());
    return {first, last};
}

// Draws the shown pixels that read source rows [y0, y1), columns [x0, x1), with sharp scaling;
// the rectangle of the window they fill.
SDL_Rect draw_sharp(SDL_Surface* surface, const window_layout& l, const uint8_t* screen, int y0,
                    int y1, int x0, int x1) {
    const auto [top, bottom] = shown_range(l.down, y0, y1);
    const auto [left, right] = shown_range(l.across, x0, x1);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const int bytes = surface->format->BytesPerPixel;
    for (int Y = top; Y < bottom; ++Y) {
        const axis_sample down = l.down[size_t(Y)];
        const int ya = down.first, yb = std::min(ya + 1, cga_height - 1);
        auto* out = static_cast<uint8_t*>(surface->pixels) +
                    size_t(l.place.y + Y) * size_t(surface->pitch) + size_t(l.place.x) * bytes;
        for (int X = left; X < right; ++X) {
            const axis_sample across = l.across[size_t(X)];
            const int xa = across.first, xb = std::min(xa + 1, cga_width - 1);
            const int wx = across.weight, wy = down.weight;
            const int upper = (256 - wx) * pixel(screen, xa, ya) + wx * pixel(screen, xb, ya);
            const int lower = (256 - wx) * pixel(screen, xa, yb) + wx * pixel(screen, xb, yb);
            const int mixed = (256 - wy) * upper + wy * lower; // 0 to 65536
            const Uint32 colour = l.grey[(mixed * 255 + 32768) >> 16];
            uint8_t* p = out + size_t(X) * bytes;
            switch (bytes) {
            case 4: std::memcpy(p, &colour, 4); break;
            case 2: {
                const auto c16 = static_cast<Uint16>(colour);
                std::memcpy(p, &c16, 2);
                break;
            }
            case 1: *p = static_cast<Uint8>(colour); break;
            default: std::memcpy(p, &colour, size_t(bytes)); break;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return {l.place.x + left, l.place.y + top, right - left, bottom - top};
}

// Draws source rows [y0, y1), bytes [b0, b1) of each into the surface by the window's
// scaling; the rectangle of the window they fill.
SDL_Rect draw_changed(window_state& w, SDL_Surface* surface, int y0, int y1, int b0, int b1) {
    const window_layout& l = w.layout;
    if (w.scaling == window_scaling::sharp)
        return draw_sharp(surface, l, w.drawn, y0, y1, b0 * 8, b1 * 8);
    draw_rows(surface, l, w.drawn, y0, y1, b0, b1);
    const int sx = l.place.w / cga_width, sy = l.place.h / cga_height;
    return {l.place.x + b0 * 8 * sx, l.place.y + y0 * sy, (b1 - b0) * 8 * sx, (y1 - y0) * sy};
}

// Draws the whole window anew (black bars and the screen) and pushes all of it.
void redraw(window_state& w) {
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    lay_out(w, surface);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    draw_changed(w, surface, 0, cga_height, 0, cga_bytes_per_row);
    w.drawn_width = surface->w;
    w.drawn_height = surface->h;
    SDL_UpdateWindowSurface(w.window);
}

void show(void* self, const uint8_t* video_memory, uint8_t video_mode) {
    auto& w = *static_cast<window_state*>(self);
    if (w.lost || w.destroyed) return;
    const uint8_t* screen = video_mode == graphics_video_mode ? video_memory : blank_screen;
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    if (surface->w != w.drawn_width || surface->h != w.drawn_height) {
        std::memcpy(w.drawn, screen, sizeof w.drawn);
        redraw(w);
        return;
    }
    // Each run of changed rows is drawn and pushed in the runs of bytes that changed in it (the
    // panel's strips apart: a playing song changes a few bytes of each of several meters), runs
    // closer than a few bytes together.
    constexpr int join_gap_bytes = 3;
    std::vector<SDL_Rect> pushed;
    for (int y = 0; y < cga_height;) {
        if (std::memcmp(screen + row_offset(y), w.drawn + row_offset(y), cga_bytes_per_row) == 0) {
            ++y;
            continue;
        }
        const int first = y;
        bool changed[cga_bytes_per_row] = {};
        for (; y < cga_height; ++y) {
            const uint8_t* now = screen + row_offset(y);
            uint8_t* was = w.drawn + row_offset(y);
            bool any = false;
            for (int b = 0; b < cga_bytes_per_row; ++b)
                if (now[b] != was[b]) any = changed[b] = true;
            if (!any) break;
            std::memcpy(was, now, cga_bytes_per_row);
        }
        for (int b = 0; b < cga_bytes_per_row;) {
            if (!changed[b]) {
                ++b;
                continue;
            }
            const int b0 = b;
            int b1 = b + 1; // past the last changed byte of the run
            for (; b < cga_bytes_per_row && b - b1 <= join_gap_bytes; ++b)
                if (changed[b]) b1 = b + 1;
            const SDL_Rect r = draw_changed(w, surface, first, y, b0, b1);
            if (r.w > 0 && r.h > 0) pushed.push_back(r);
            b = b1;
        }
    }
    if (!pushed.empty())
        SDL_UpdateWindowSurfaceRects(w.window, pushed.data(), static_cast<int>(pushed.size()));
}

void toggle_full_screen(window_state& w) {
    const bool full = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// SDL sets an X11 window's UTF-8 title only in a UTF-8 locale, which this program does not
// set; so on X11 SDL is given the title in ASCII (the old WM_NAME) and _NET_WM_NAME, which
// window managers show, is written here in UTF-8.
void set_title(window_state& w, const std::string& title) {
    if (!w.change_property) {
        SDL_SetWindowTitle(w.window, title.c_str());
        return;
    }
    std::string ascii;
    for (size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c < 0x80) {
            ascii += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) { // the first byte of a character
            ascii += title.compare(i, 3, "\u2014") == 0 ? '-' : '?';
        }
    }
    SDL_SetWindowTitle(w.window, ascii.c_str());
    const Atom name = w.intern_atom(w.x_display, "_NET_WM_NAME", False);
    const Atom utf8 = w.intern_atom(w.x_display, "UTF8_STRING", False);
    w.change_property(w.x_display, w.x_window, name, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    w.flush(w.x_display);
}

// The song's name, whether it plays and what of it plays, looked at once a second and whenever
// the song's place or its pause changes.
void update_title(window_state& w) {
    const machine_time now = machine_now();
    const now_playing place = w.place ? *w.place : now_playing{};
    if (now < w.next_title_units && place.number == w.title_number &&
        place.paused == w.title_paused && place.listener == w.title_listener)
        return;
    w.next_title_units = now + units_per_second;
    w.title_number = place.number;
    w.title_paused = place.paused;
    w.title_listener = place.listener;
    machine_time since = 0;
    const bool playing = machine_port_open(&since);
    const std::string title =
        window_title(w.song ? w.song->opened_name : std::string(), playing,
                     playing ? place.played_units(now, since) / units_per_second : 0, place,
                     w.song ? w.song->play_hint : std::string());
    if (title == w.title) return;
    w.title = title;
    set_title(w, title);
}

// Opens at the largest scale that fits the desktop's usable area, less the window's frame
// once the window manager has told it (soon after the window is shown; without a window
// manager there is none). Looked for in the first seconds; true when done.
bool fit_to_desktop(window_state& w) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) != 0) return true;
    if (top + left + bottom + right == 0) return SDL_GetTicks() >= w.fit_until_ms;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(w.window), &usable) != 0) return true;
    const window_size fit =
        window_size_for_area(w.scaling, usable.w - left - right, usable.h - top - bottom);
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    if (fit.w < width || fit.h < height) {
        SDL_SetWindowSize(w.window, fit.w, fit.h);
        SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    return true;
}

key_modifiers modifiers_of(uint16_t mod) {
    key_modifiers mods;
    mods.shift = mod & KMOD_SHIFT;
    mods.ctrl = mod & KMOD_CTRL;
    mods.alt = mod & KMOD_ALT;
    mods.num_lock = mod & KMOD_NUM;
    return mods;
}

// Whether an event may be waiting: one SDL or Xlib holds already, or bytes (or the connection's
// end) on the X connection. Without any, SDL's own look would only read the connection a few
// times to find nothing, at every key poll of the program.
bool events_may_wait(window_state& w) {
    if (!w.events_queued || w.x_fd < 0) return true; // not X11: SDL looks
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    if (w.events_queued(w.x_display, QueuedAlready) > 0) return true;
    pollfd connection{w.x_fd, POLLIN, 0};
    return poll(&connection, 1, 0) != 0;
}

// Takes every waiting event: key presses into the queue, a close request, a redraw, the full
// screen keys.
void pump(window_state& w) {
    if (w.lost) return;
    SDL_Event e;
    while (!w.lost && events_may_wait(w) && SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: w.closed = true; break;
        case SDL_SYSWMEVENT:
            // Another client destroyed the window (`xdotool windowclose`): closed for good.
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                e.syswm.msg->msg.x11.event.type == DestroyNotify &&
                e.syswm.msg->msg.x11.event.xdestroywindow.window == w.x_window) {
                w.destroyed = true;
                w.closed = true;
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) w.closed = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) redraw(w);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                SDL_Surface* surface = SDL_GetWindowSurface(w.window);
                if (surface && surface->w == w.drawn_width && surface->h == w.drawn_height)
                    SDL_UpdateWindowSurface(w.window);
                else
                    redraw(w);
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Scancode key = e.key.keysym.scancode;
            // F11 and Alt+Enter are the window's own: full screen on and off.
            if (key == SDL_SCANCODE_F11 ||
                (key == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT))) {
                if (!e.key.repeat) toggle_full_screen(w);
                break;
            }
            const uint16_t code =
                bios_key_for_usage(static_cast<uint16_t>(key), modifiers_of(e.key.keysym.mod));
            // The player's keys act once a press: a held Space would pause and go on by turns.
            if (e.key.repeat && is_player_key(code)) break;
            if (code != 0 && w.keys.size() < queue_limit) w.keys.push_back(code);
            break;
        }
        default: break;
        }
    }
    if (w.lost || w.destroyed) return;
    if (w.fitting) w.fitting = !fit_to_desktop(w);
    const bool paused = w.place && w.place->paused;
    if (paused != w.dimmed) {
        w.dimmed = paused;
        redraw(w);
    }
    update_title(w);
}

// The X server has gone: said once, and the run ends as a SIGHUP ends it.
void end_for_lost_server(window_state& w) {
    host_say("the X server of display " + w.display_name + " has gone; ending the run");
    exit_path_hang_up();
}

bool poll(void* self, uint16_t* key) {
    auto& w = *static_cast<window_state*>(self);
    pump(w);
    if (w.server_gone) {
        if (!exit_path_stop_signalled()) end_for_lost_server(w);
        return false;
    }
    if (!w.keys.empty()) {
        *key = w.keys.front();
        w.keys.pop_front();
        return true;
    }
    return false;
}

bool quit_asked(void* self) {
    return static_cast<window_state*>(self)->closed;
}

bool input_waiting(void* self) {
    auto& w = *static_cast<window_state*>(self);
    pump(w);
    return !w.keys.empty() || w.closed;
}

// Losing the connection to the X server (the window killed, the server gone) is an I/O error,
// after which Xlib would end the process with status 1. Where Xlib lets the error's exit
// handler return (libX11 1.7 and later), the window is marked lost and the run goes on to end:
// it quits as a closed window does when only the connection was closed (xkill, a window
// manager's kill), and ends as a hang-up does when the server has gone. With an older Xlib the
// run ends here through the exit path.
using io_error_handler = int (*)(Display*);
using io_exit_handler = void (*)(Display*, void*);
io_error_handler previous_io_error_handler = nullptr;
bool io_exit_handler_set = false;

// Whether the X server has gone, or only our connection to it: a new connection tells.
bool server_still_there(const window_state& w) {
    if (!w.open_display || !w.close_display) return true; // cannot tell: as a killed window
    Display* again = w.open_display(w.display_name.c_str());
    if (!again) return false;
    w.close_display(again);
    return true;
}

int on_x_io_error(Display* display) {
    window_state* w = the_window;
    if (!w || display != w->x_display)
        return previous_io_error_handler ? previous_io_error_handler(display) : 0;
    w->lost = true;
    if (server_still_there(*w))
        w->closed = true;
    else
        w->server_gone = true;
    if (!io_exit_handler_set) {
        if (!w->server_gone) exit_path_run(0);
        end_for_lost_server(*w);
        exit_path_run(exit_path_signal_status());
    }
    return 0;
}

void on_x_io_exit(Display*, void*) {}

// An X error about our own window (another client destroyed it, as `xdotool windowclose`
// does) would make Xlib print it and end the process with status 1. The window is gone: the
// run quits as a closed window quits. Errors about anything else go to the handler before.
using error_handler = int (*)(Display*, XErrorEvent*);
error_handler previous_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    window_state* w = the_window;
    if (w && display == w->x_display && error->resourceid == w->x_window) {
        w->destroyed = true;
        w->closed = true;
        return 0;
    }
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

// On X11: takes what the title and the lost connection need from the Xlib that SDL loaded
// (without linking one of our own), and returns the connection's descriptor; -1 elsewhere.
int link_x11(window_state& w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    w.x_display = info.info.x11.display;
    w.x_window = info.info.x11.window;
    const int fd = ConnectionNumber(w.x_display);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return fd;
    w.intern_atom = reinterpret_cast<decltype(w.intern_atom)>(dlsym(x11, "XInternAtom"));
    w.change_property =
        reinterpret_cast<decltype(w.change_property)>(dlsym(x11, "XChangeProperty"));
    w.flush = reinterpret_cast<decltype(w.flush)>(dlsym(x11, "XFlush"));
    w.events_queued = reinterpret_cast<decltype(w.events_queued)>(dlsym(x11, "XEventsQueued"));
    w.open_display = reinterpret_cast<decltype(w.open_display)>(dlsym(x11, "XOpenDisplay"));
    w.close_display = reinterpret_cast<decltype(w.close_display)>(dlsym(x11, "XCloseDisplay"));
    w.display_name = DisplayString(w.x_display);
    w.x_fd = fd;
    if (!w.intern_atom || !w.flush) w.change_property = nullptr;
    auto set_error_handler =
        reinterpret_cast<error_handler (*)(error_handler)>(dlsym(x11, "XSetErrorHandler"));
    if (set_error_handler) previous_error_handler = set_error_handler(on_x_error);
    auto set_error =
        reinterpret_cast<io_error_handler (*)(io_error_handler)>(dlsym(x11, "XSetIOErrorHandler"));
    auto set_exit = reinterpret_cast<void (*)(Display*, io_exit_handler, void*)>(
        dlsym(x11, "XSetIOErrorExitHandler"));
    if (!set_error) return fd;
    previous_io_error_handler = set_error(on_x_io_error);
    if (set_exit) {
        set_exit(w.x_display, on_x_io_exit, nullptr);
        io_exit_handler_set = true;
    }
    return fd;
}

void window_close() {
    if (!the_window) return;
    window_state* w = the_window;
    the_window = nullptr;
    // With the connection gone, SDL's teardown would wait for the server for ever; with the
    // window destroyed, for the window's unmapping.
    if (!w->lost && !w->destroyed) {
        SDL_DestroyWindow(w->window);
        SDL_Quit();
    }
    delete w;
}

bool window_open(const song_files* song, const now_playing* place, window_scaling scaling,
                 display& screen, key_source& keys, std::string& error) {
    if (the_window) {
        error = "the window is already open";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // On X11 the window's own surface pushes only the rectangles asked for; through a renderer
    // every change would redraw the whole window.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    auto* w = new window_state;
    w->song = song;
    w->place = place;
    w->scaling = scaling;
    SDL_Rect usable{0, 0, cga_width * window_scales[0].x, cga_height * window_scales[0].y};
    SDL_GetDisplayUsableBounds(0, &usable);
    const window_size size = window_size_for_area(scaling, usable.w, usable.h);
    w->window = SDL_CreateWindow("Varnolo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                                 size.h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!w->window || !SDL_GetWindowSurface(w->window)) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        the_window = w;
        window_close();
        return false;
    }
    const window_size least = window_least_size(scaling);
    SDL_SetWindowMinimumSize(w->window, std::min(least.w, size.w), std::min(least.h, size.h));
    SDL_StopTextInput();
    w->fit_until_ms = SDL_GetTicks() + 3000;
    const int x_fd = link_x11(*w);
    // The window system's own events, for the one that says the window was destroyed.
    if (w->x_display) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    redraw(*w);
    the_window = w;
    // Every event comes over the X connection, so the clock can sleep until it is readable.
    real_clock_watch_input(input_waiting, w, x_fd);
    screen.self = w;
    screen.show = show;
    keys.self = w;
    keys.poll = poll;
    keys.quit_asked = quit_asked;
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const window_module* varnolo_window_module() {
    static constexpr window_module record = {{module_abi_version}, window_open, window_close};
    return &record;
}
