// The host side's pieces, as the start-up wires them into the machine. Each open_ function
// returns false with a one-line reason when the thing cannot be used.
#pragma once
#include "machine/machine.h"
#include <string>

// Settings: reads every VARNOLO_ variable once and fills the wiring; on a bad value prints one
// line naming the variable and the reason on standard error and returns false.
bool read_settings(machine_wiring& wiring);

// The real-time clock: the host's monotonic clock in machine units, and a sleep that ends
// early when a watched input source has something.
machine_time real_clock_now();
void real_clock_sleep_until(machine_time t);
uint32_t real_local_seconds();
void real_clock_watch_input(bool (*input_waiting)(void* self), void* self);

// What a port's messages name: the port ("COM1") and the setting that chose its target
// ("VARNOLO_COM1", or the option "--com1").
struct port_label {
    std::string port;
    std::string setting;
};

// What a serial port leads to. A message of a backend while the run goes on names the port
// and the setting; a write error of an output file also calls exit_path_note_write_error.
bool open_null_backend(serial_backend& backend);
bool open_capture_backend(const std::string& path, const port_label& label,
                          serial_backend& backend, std::string& error);
bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error);
bool open_wav_backend(const std::string& path, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error);
bool open_device_backend(const std::string& path, const port_label& label,
                         serial_backend& backend, std::string& error);
// The system's General MIDI SoundFont, or empty when none is installed.
std::string default_soundfont();

// The SDL2 window: a display and a key source.
bool open_sdl_window(display& screen, key_source& keys, std::string& error);
// Keys from the terminal in raw mode; the terminal is restored on every way out.
bool open_terminal_keys(key_source& keys, std::string& error);

// Writes the screen as .png or .pbm, by the file's extension.
bool write_snapshot(const std::string& path, const uint8_t* video_memory, std::string& error);
