// The console: the keyboard loop that drives the player, its commands, and the About and quit
// dialogs with their save-under.
#include "console/console_loop.h"
#include "bgi/graphics.h"
#include "console/panel.h"
#include "machine/bios.h"
#include "machine/key_codes.h"
#include "sequencer/listener_changes.h"
#include "sequencer/playback_service.h"
#include "sequencer/playback_toggle.h"
#include <cstdlib>

// Tab and Ctrl+I alike: the character of the key code.
constexpr uint8_t char_tab = key_tab & 0xFF;

uint16_t read_key() {
    // Returns 0 at once when no key is waiting, so the loop does not block here; wait_key repeats
    // on that 0.
    if (!bios_key_check()) return 0;
    return bios_key_read();
}

// A request to end the run ends the wait with no key, so that the dialog closes.
uint16_t wait_key() {
    uint16_t key = read_key();
    while (key == 0 && !end_asked) {
        service_playback();
        apply_listener_changes();
        key = read_key();
    }
    return key;
}

void toggle_enabled(channel_strip& strip) {
    strip.enabled = static_cast<uint8_t>((strip.enabled + 1) & 1);
    service_playback();
    draw_enable_label(strip);
    service_playback();
}

// Steps from the shown volume and writes both fields, so refresh_strips finds them equal and does
// not redraw the whole fader. 126 + 2 gives 128, held at 127.
void nudge_fader(channel_strip& strip, int16_t step) {
    int value = strip.volume_shown + step;
    if (value > 127) value = 127;
    if (value < 0) value = 0;
    strip.volume_shown = static_cast<int16_t>(value);
    strip.volume_target = strip.volume_shown;
    redraw_fader_knob(strip);
}

// Without a save buffer the dialog is not drawn at all, so that closing it leaves the panel
// as it was; the dialog still waits for its key.
void open_dialog(int16_t x, int16_t y, int16_t width, int16_t height) {
    const int right = x + width, bottom = y + height;
    const unsigned size = imagesize(x, y, right, bottom);
    dialog_save = static_cast<uint8_t*>(std::malloc(size + 16));
    dialog_x = x;
    dialog_y = y;
    if (!dialog_save) return;
    // The save has to come before the bar, which wipes what lies beneath.
    getimage(x, y, right, bottom, dialog_save);
    setfillstyle(bgi_empty_fill, 0);
    bar(x, y, right, bottom);
    rectangle(x, y, right, bottom);
    rectangle(x + 1, y + 1, right - 1, bottom - 1);
    rectangle(x + 3, y + 3, right - 3, bottom - 3);
}

void close_dialog() {
    if (dialog_save) putimage(dialog_x, dialog_y, dialog_save, bgi_copy_put);
    dialog_x = 0;
    dialog_y = 0;
    std::free(dialog_save);
    // Null marks that no dialog is open: dialog_text then draws nothing and a second close puts
    // nothing back.
    dialog_save = nullptr;
}

void dialog_text(int16_t x, int16_t y, const char* text) {
    if (!dialog_save) return;
    outtextxy(x + dialog_x, y + dialog_y, text);
}

bool confirm_quit() {
    open_dialog(200, 60, 200, 60);
    settextjustify(1, 1);
    dialog_text(100, 20, "Quit OK ?");
    dialog_text(100, 40, "Y)es");
    const uint8_t k = static_cast<uint8_t>(wait_key() & 0xFF);
    close_dialog();
    return end_asked || k == 'Y' || k == 'y';
}

void show_about() {
    open_dialog(200, 40, 200, 80);
    settextjustify(1, 1);
    dialog_text(100, 20, "Varnolo");
    dialog_text(100, 35, "Ver 0.11");
    dialog_text(100, 50, "(c) The Varnolo team");
    wait_key();
    close_dialog();
}

void console_loop() {
    draw_channel_number(channel_strips[selected_strip], 1);
    draw_run_indicator(1);
    bool quit = false;
    while (!quit) {
        service_playback();
        // The host's mutes are taken as Tab on each channel still playing.
        for (int n = 0; n < 16 && mute_asked; ++n)
            if ((mute_asked & (1u << n)) && channel_strips[n].enabled)
                toggle_enabled(channel_strips[n]);
        mute_asked = 0;
        // The host's start is taken as F10 while the song does not play.
        uint16_t key = 0;
        if (start_asked) {
            start_asked = 0;
            if (playing == 0) key = key_f10;
        }
        apply_listener_changes();
        if (key == 0 && !end_asked) key = read_key();
        service_playback();
        if ((key & 0xFF) == char_tab)
            toggle_enabled(channel_strips[selected_strip]);
        else
            service_playback();
        switch (key) {
        case key_f1: show_about(); break;
        case key_f9: quit = confirm_quit(); break;
        case key_f10: draw_run_indicator(toggle_playback() ? 1 : -1); break;
        case key_up:
        case key_down:
            nudge_fader(channel_strips[selected_strip], key == key_up ? 2 : -2);
            service_playback();
            break;
        case key_left:
        case key_right:
            draw_channel_number(channel_strips[selected_strip], 0);
            selected_strip =
                static_cast<int16_t>((selected_strip + (key == key_left ? -1 : 1)) & 15);
            draw_channel_number(channel_strips[selected_strip], 1);
            break;
        default: service_playback(); break;
        }
        if (end_asked) quit = true;
        refresh_strips();
    }
}
