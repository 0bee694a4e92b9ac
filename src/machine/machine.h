// The emulated PC as the host wires it: the clock it runs on, what each serial port leads to,
// where keys come from and where the screen goes. The host fills these records in; the machine
// calls them and never includes a host header.
#pragma once
#include "machine/time.h"
#include <cstdint>
#include <string>
#include <vector>

// The host's real-time clock and its way of waiting.
struct host_clock {
    machine_time (*now)();               // monotonic, in machine units since start
    void (*sleep_until)(machine_time t); // returns at t, or earlier when input arrives
    uint32_t (*local_seconds)();         // local time of day, seconds since midnight
};

// The line settings of an 8250, as its registers program them.
struct serial_line {
    uint32_t baud = 0;     // 115200 / divisor
    uint8_t data_bits = 8; // 5 to 8
    char parity = 'N';     // N, O, E, M (mark) or S (space)
    uint8_t stop_bits = 1; // 1 or 2
    bool dtr = false;
    bool rts = false;
    bool operator==(const serial_line&) const = default;
};

// What a serial port leads to. Bytes are handed over in line order, each with the moment its
// start bit begins; settings whenever they change, before the first byte sent with them.
struct serial_backend {
    void* self = nullptr;
    void (*settings)(void* self, const serial_line& line, machine_time t) = nullptr;
    void (*byte)(void* self, uint8_t value, machine_time start) = nullptr;
    void (*close)(void* self, machine_time t) = nullptr; // at exit, however the program ends
};

// A live source of BIOS key codes (the window, the terminal): one key or none, never waits.
struct key_source {
    void* self = nullptr;
    bool (*poll)(void* self, uint16_t* key) = nullptr;
    // Whether the source's user has asked to quit (the window closed); none: never.
    bool (*quit_asked)(void* self) = nullptr;
};

// Where the screen goes: called when video memory or the mode has changed, at most about
// 60 times a second in real time.
struct display {
    void* self = nullptr;
    void (*show)(void* self, const uint8_t* video_memory, uint8_t video_mode) = nullptr;
};

// One item of the key script.
struct key_script_item {
    enum kind_t { key, wait, snap, end, host_key, seek } kind;
    uint16_t code = 0;           // key: the BIOS key code; host_key: the code the host is given
    machine_time wait_units = 0; // wait: how long; seek: the time or the distance
    std::string path;            // snap: the file
    // end: waits, once the key before it has been read, until no serial port is open
    // host_key: a key of the host's own, never typed for the program; taken as a key is (in
    // order, into an empty keyboard) and handed to host_hooks::script_key
    // seek: a seek of the host's, taken as a host_key is and handed to host_hooks::script_seek;
    // `code` 0: to the time `wait_units` from the song's start; 1 forward, 2 back by it
};

// Writes the 640x200 screen to a .png or .pbm file; false (with a reason in `error`) when it
// cannot.
using snapshot_writer = bool (*)(const std::string& path, const uint8_t* video_memory,
                                 std::string& error);

// Files as DOS opens them for the program: read-only, by name. `open` gives a handle of the
// host's, or false with an errno value.
struct file_system {
    void* self = nullptr;
    bool (*open)(void* self, const std::string& name, int* handle, int* error) = nullptr;
    int32_t (*read)(void* self, int handle, uint8_t* into, int32_t count) = nullptr;
    int32_t (*length)(void* self, int handle) = nullptr; // -1 when the system cannot say
    void (*close)(void* self, int handle) = nullptr;
};

// The program's standard input and output (DOS handles 0 and 1). `write` gives the bytes it
// took, `read` the bytes it read: 0 at the end of input, -1 when the input cannot be read.
struct console_io {
    void* self = nullptr;
    int32_t (*write)(void* self, const uint8_t* from, int32_t count) = nullptr;
    int32_t (*read)(void* self, uint8_t* into, int32_t count) = nullptr;
};

// What the machine tells the host. It prints nothing and ends nothing itself: the host words
// the messages and runs its exit path. For the events that end the run the host is not
// expected to return; if it does, the machine goes on as the comment says.
enum class machine_event {
    snapshot_failed, // a snap: or the last screen could not be written (detail: file, reason)
    script_used_up,  // the program asks for a key that nothing can type; the key check says none
    stop_requested,  // machine_request_stop was called (status); taken where the program waits
    time_limit,      // machine time reached the wiring's time limit; time stands still
    program_exit,    // the program ended itself (INT 21h AH=4Ch, status)
};
struct machine_reporter {
    void* self = nullptr;
    void (*report)(void* self, machine_event event, int status,
                   const std::string& detail) = nullptr;
};

// The host's own part of the keyboard and the screen, for a host that runs the program more
// than once on one machine (a session of several songs). Each call may be left out.
struct host_hooks {
    void* self = nullptr;
    // Told of every key request in either clock while the keyboard is empty, before the script
    // and again after it when it typed nothing. The host types nothing; it sets `later` when
    // it will act of itself as time goes on (a song playing to its end, a pause on its way), so
    // that a run whose script is used up is not at its end.
    void (*key_request)(void* self, bool* later) = nullptr;
    // The script took a key item (for the program, about to be typed) or a host_key item.
    void (*script_key)(void* self, uint16_t code, bool for_host) = nullptr;
    // INT 10h AH=00h set a video mode (the program enters or leaves graphics).
    void (*video_mode)(void* self, uint8_t mode) = nullptr;
    // Whether the host has asked the program for something that it takes where it asks for a
    // key: the key check then returns at once with no key, neither waiting nor ending the run.
    bool (*request_waiting)(void* self) = nullptr;
    // The script took a seek item: `direction` 0 to a time, 1 forward, -1 back, by `units`.
    void (*script_seek)(void* self, int direction, machine_time units) = nullptr;
};

struct machine_wiring {
    bool virtual_time = false;
    host_clock clock{};                     // real time only
    uint32_t rtc_start_seconds = 12 * 3600; // virtual time: the real-time clock at start
    serial_backend com[2]{};                // COM1 at 0x3F8, COM2 at 0x2F8
    std::vector<key_source> keys;           // live sources, polled after the script
    std::vector<key_script_item> script;
    display screen{};
    snapshot_writer write_snapshot = nullptr;
    std::string snapshot_path; // written when graphics mode is left; empty for none
    file_system files{};
    console_io console{}; // none: standard output keeps nothing, standard input is at its end
    machine_reporter reporter{};
    machine_time time_limit_units = 0; // virtual time: reported when reached; 0 for none
    host_hooks host{};
};

// Powers the machine on with this wiring: time 0, the BIOS clock handler on INT 08h at the
// system rate (count 65536), the UARTs as the BIOS leaves them, text mode.
void machine_start(const machine_wiring& wiring);
// Powers the devices on again for another run of the program, as machine_start does, but keeps
// the clock (and its time limit), the key script where it stands, the wiring, and what each
// backend was last told: bytes still queued are handed over, the backends stay open and hear
// only what the next run sends, and the line stays busy until its last byte has left.
void machine_restart();
// The 8253's GATE input of channel 0. While it is low the count stands: no interrupt, so the
// BIOS tick count stands too, while the machine's clock goes on. The real-time clock stands
// with it (this machine's RTC counts only the time its timer may run, so the host's pause is
// no time the program reads). The rising edge reloads the count and starts a full period, in
// real time from the host's clock. High at power-on.
void machine_set_timer_gate(bool high);
// Real time: the foreground's time becomes the host's clock, so what follows is due from now
// rather than handed over in a burst to make up a lag: a live key has come, or the host types
// the key that starts a song at once.
void machine_catch_up();
// Whether nothing written to a port's UART (0: COM1, 1: COM2) still waits to be handed to its
// backend (virtual time, which hands each over as it is written: to start on the line), and (in
// `free_units`) when its last byte's stop bits end.
bool machine_line_idle(int port, machine_time* free_units);
// Hands every serial byte still due to its backend and closes the backends. Only the first
// call after machine_start does anything.
void machine_close_backends();
// Leaves graphics mode as the machine powers down: the last screen goes to the snapshot file
// and the display is shown text mode.
void machine_leave_graphics();
// Both of the above, in that order.
void machine_shutdown();
// Asks for the run to end with this status. The machine reports stop_requested the next time
// the program asks for a key or waits (for the transmitter or the clock) with interrupts
// allowed and no handler running. Safe to call from a signal handler.
void machine_request_stop(int status);

// A run ahead, for a seek: the machine runs in virtual time from here (a real-time clock is left,
// the bytes it queued handed over first), as fast as it can; no timer interrupt due at or after
// `hold_from_units` is delivered (until the program itself waits on the clock, as a stop does),
// a key request waits no further than that moment, and the key script stands. Called again, it
// moves the moment. Nothing is shown meanwhile.
void machine_run_ahead(machine_time hold_from_units);
// Ends a run ahead: machine time as it stands now is `line_units` on the serial lines, and the
// machine goes on from there (a real-time clock again, its machine time standing until the host's
// clock reaches that moment). The key script's waits go on as if no time had passed meanwhile.
void machine_run_ahead_end(machine_time line_units);
bool machine_running_ahead();
// The time on the serial lines now, in machine units since power-on: machine time plus what
// runs ahead have shifted it by (the backends are told the lines' time); while one runs ahead of
// a real-time clock, the host's clock since power-on.
machine_time machine_line_now();

// Whether the program has a serial port open (its UART set to a rate other than the BIOS's
// 2400 bit/s), and since what machine time.
bool machine_port_open(machine_time* since_units);

// Exit status when virtual time can go no further: the script is used up and the program
// waits for a key that no one can type.
constexpr int machine_stuck_status = 3;
