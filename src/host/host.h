// The host side's pieces, as the start-up wires them into the machine. Each open_ function
// returns false with a one-line reason when the thing cannot be used.
#pragma once
#include "machine/machine.h"
#include <string>

// The real-time clock: the host's monotonic clock in machine units, and a sleep that ends
// early when a watched input source has something.
machine_time real_clock_now();
void real_clock_sleep_until(machine_time t);
uint32_t real_local_seconds();
// Sleeps are cut into 4 ms slices to look at the source, unless every watched source names a
// descriptor that becomes readable whenever it may have input after input_waiting said none:
// then they wait on those descriptors instead.
void real_clock_watch_input(bool (*input_waiting)(void* self), void* self, int wake_fd = -1);

// Runs the calling thread (the machine's) at SCHED_FIFO with its memory locked, where the
// system allows it (RLIMIT_RTPRIO, CAP_SYS_NICE); false, with nothing changed, where not.
bool raise_machine_priority();

// What a port's messages name: the port ("COM1") and the setting that chose its target
// ("VARNOLO_COM1", or the option "--com1").
struct port_label {
    std::string port;
    std::string setting;
};

// What a serial port leads to. A message of a backend while the run goes on names the port
// and the setting; a write error of an output file also calls exit_path_note_write_error.
bool open_null_backend(serial_backend& backend);
bool open_capture_backend(const std::string& path, const port_label& label, serial_backend& backend,
                          std::string& error);
bool open_synth_backend(const std::string& soundfont, const port_label& label,
                        serial_backend& backend, std::string& error);
bool open_wav_backend(const std::string& path, const std::string& soundfont,
                      const port_label& label, serial_backend& backend, std::string& error);
bool open_device_backend(const std::string& path, const port_label& label, serial_backend& backend,
                         std::string& error);
// The system's General MIDI SoundFont, or empty when none is installed.
std::string default_soundfont();

// The SDL2 window: a display and a key source; closed by close_sdl_window. The title names
// the song that `song` records as opened (it must outlive the window; null for none).
struct song_files;
bool open_sdl_window(const song_files* song, display& screen, key_source& keys, std::string& error);
void close_sdl_window();
// Keys from the terminal in raw mode, from the first poll; restore_terminal_keys puts the
// terminal's modes back (async-signal-safe, and harmless when nothing was changed).
bool open_terminal_keys(key_source& keys, std::string& error);
void restore_terminal_keys();
// The alternate screen with the cursor hidden on standard output, for the panel in the terminal.
// restore_terminal_keys, a second stop signal and Ctrl+Z leave it too; when the process is
// continued it is entered again and terminal_screen_lost says true once, to redraw in full.
void terminal_screen_enter();
void terminal_screen_leave();
bool terminal_screen_lost();

// Writes the screen as .png or .pbm, by the file's extension (either case).
bool write_snapshot(const std::string& path, const uint8_t* video_memory, std::string& error);
// The one rule for a snapshot's name: it ends in .png or .pbm, in either case.
bool snapshot_name_ok(const std::string& path);

// Parses a key script (VARNOLO_KEYS, --keys); false and a reason when an item cannot be used.
bool parse_key_script(const std::string& text, std::vector<key_script_item>& items,
                      std::string& error);
// The longest wait a script may ask for.
constexpr machine_time key_script_longest_wait_units = 24 * 3600 * units_per_second;
