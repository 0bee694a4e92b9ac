// CGA video: the 16 KB of video memory, the BIOS video mode, and handing the screen to the
// wired display when it has changed (at most 60 times a second of machine time).
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/video.h"
#include <cstring>

constexpr machine_time show_interval_units = units_per_second / 60;

static uint8_t memory[cga_memory_size];
static uint8_t mode = text_video_mode;

// What the display was last given, to show only changes.
static uint8_t shown_memory[cga_memory_size];
static bool shown_once = false;
static uint8_t shown_mode = 0;
machine_time video_next_look_units = 0;

uint8_t* cga_memory() {
    return memory;
}

// Writes the screen to the snapshot file, if one is asked for; a failure is reported (status
// 1: the last screen) and the run goes on.
static void write_graphics_snapshot() {
    const machine_wiring& wiring = machine_config();
    if (wiring.snapshot_path.empty() || !wiring.write_snapshot) return;
    std::string error;
    if (!wiring.write_snapshot(wiring.snapshot_path, memory, error))
        machine_report(machine_event::snapshot_failed, 1, wiring.snapshot_path + ": " + error);
}

// Hands the display what it shows now, without waiting for the next refresh: a change of mode
// is seen at once, before anything the program prints in text mode.
static void show_now() {
    const display& screen = machine_config().screen;
    if (!screen.show) return;
    std::memcpy(shown_memory, memory, sizeof memory);
    shown_mode = mode;
    shown_once = true;
    screen.show(screen.self, memory, mode);
}

// A new mode: the last graphics screen to the snapshot when graphics mode is left, the memory
// cleared, and the display shown the change at once.
static void enter_mode(uint8_t new_mode) {
    if (mode == graphics_video_mode && new_mode != graphics_video_mode) write_graphics_snapshot();
    // The host hears of the change before it is made: a host that ends the run there leaves the
    // machine in the mode it was in.
    const host_hooks& host = machine_config().host;
    if (host.video_mode) host.video_mode(host.self, new_mode);
    mode = new_mode;
    std::memset(memory, 0, sizeof memory);
    show_now();
}

void bios_set_video_mode(uint8_t new_mode) {
    machine_safe_point();
    enter_mode(new_mode);
}

uint8_t bios_video_mode() {
    machine_safe_point();
    return mode;
}

void video_reset() {
    std::memset(memory, 0, sizeof memory);
    mode = text_video_mode;
    shown_once = false;
    video_next_look_units = 0;
    safe_points_look_again();
}

void video_look(machine_time now) {
    if (!machine_config().screen.show) {
        video_next_look_units = ~machine_time{0}; // no display: nothing to look at, ever
        return;
    }
    video_next_look_units = now + show_interval_units;
    if (shown_once && shown_mode == mode && std::memcmp(shown_memory, memory, sizeof memory) == 0)
        return;
    show_now();
}

void video_shutdown() {
    if (mode == graphics_video_mode) enter_mode(text_video_mode);
}
