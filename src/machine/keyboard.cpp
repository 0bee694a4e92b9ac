// The BIOS keyboard buffer (INT 16h) and what feeds it: the host's own keys first, then the key
// script, then the live sources. A program that polls an empty keyboard lets time pass instead
// of spinning.
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/key_codes.h"
#include "machine/video.h"
#include <limits>

// Fifteen keys, as the BIOS's 16-word ring holds; keys typed into a full buffer are lost.
static constexpr int buffer_size = 15;
static uint16_t buffer[buffer_size];
static int buffer_head = 0, buffer_count = 0;

static size_t script_next = 0;               // the next item of the script
static machine_time script_due_units = 0;    // when the next item may be taken
static machine_time previous_done_units = 0; // when the item before it was done

static constexpr machine_time never = std::numeric_limits<machine_time>::max();

void keyboard_reset(const machine_wiring&) {
    buffer_head = buffer_count = 0;
    script_next = 0;
    script_due_units = previous_done_units = 0;
}

void keyboard_restart() {
    buffer_head = buffer_count = 0;
}

void keyboard_time_moved(machine_time delta) {
    const auto moved = [delta](machine_time t) {
        const machine_time to = t + delta;
        // Never before power-on: a delta that takes away more than t leaves 0.
        return static_cast<int64_t>(delta) < 0 && to > t ? machine_time{0} : to;
    };
    script_due_units = moved(script_due_units);
    previous_done_units = moved(previous_done_units);
}

static void buffer_put(uint16_t key) {
    if (buffer_count == buffer_size) return;
    buffer[(buffer_head + buffer_count) % buffer_size] = key;
    ++buffer_count;
}

// Takes the script's items that can be taken now: keys only into an empty buffer, waits
// counted from the item before them, snapshots once the key before them has been read. A key of
// the host's ends the round, so that the host acts on it before the next item is taken.
static void run_script(machine_time now) {
    const machine_wiring& wiring = machine_config();
    const host_hooks& host = wiring.host;
    while (script_next < wiring.script.size() && now >= script_due_units) {
        const key_script_item& item = wiring.script[script_next];
        if (item.kind == key_script_item::wait) {
            script_due_units = previous_done_units + item.wait_units;
            previous_done_units = script_due_units;
            ++script_next;
            continue;
        }
        if (buffer_count != 0) return;
        if (item.kind == key_script_item::end) {
            // Waits for the song's stop: the port set back to the BIOS's rate.
            if (uart_any_open(nullptr)) return;
        } else if (item.kind == key_script_item::host_key) {
            previous_done_units = now;
            ++script_next;
            if (host.script_key) host.script_key(host.self, item.code, true);
            return;
        } else if (item.kind == key_script_item::seek) {
            previous_done_units = now;
            ++script_next;
            const int direction = item.code == 1 ? 1 : item.code == 2 ? -1 : 0;
            if (host.script_seek) host.script_seek(host.self, direction, item.wait_units);
            return;
        } else if (item.kind == key_script_item::key) {
            if (host.script_key) host.script_key(host.self, item.code, false);
            buffer_put(item.code);
        } else {
            std::string error;
            if (!wiring.write_snapshot)
                error = "no snapshot writer";
            else if (wiring.write_snapshot(item.path, cga_memory(), error))
                error.clear();
            else if (error.empty())
                error = "cannot be written";
            if (!error.empty())
                machine_report(machine_event::snapshot_failed, 0, item.path + ": " + error);
        }
        previous_done_units = now;
        ++script_next;
    }
}

// Used up: every item taken and the last wait run out.
static bool script_used_up(machine_time now) {
    return script_next >= machine_config().script.size() && now >= script_due_units;
}

// The moment the script can next do something, or never. An `end` waits on the song, which
// moves only with the timer: the next interrupt is soon enough.
static machine_time script_next_due(machine_time now) {
    if (script_used_up(now)) return never;
    const auto& script = machine_config().script;
    if (now >= script_due_units && script_next < script.size() &&
        script[script_next].kind == key_script_item::end)
        return never;
    return script_due_units;
}

// The host hears of a key request into the empty buffer; `later` notes that it will act.
static void ask_host(bool& later) {
    const host_hooks& host = machine_config().host;
    if (buffer_count == 0 && host.key_request) host.key_request(host.self, &later);
}

static void fill_buffer(machine_time now, bool& host_later) {
    ask_host(host_later);
    // A run ahead takes no script item: its waits are in the lines' time, which stands.
    if (!machine_running_ahead_now) run_script(now);
    ask_host(host_later);
    // Only the host and the script type in virtual time.
    if (buffer_count != 0 || machine_config().virtual_time) return;
    for (const key_source& source : machine_config().keys) {
        uint16_t key = 0;
        if (!source.poll || !source.poll(source.self, &key)) continue;
        machine_catch_up(); // what the key leads to is due from the moment it was seen
        buffer_put(key);
    }
}

bool bios_key_check() {
    enable(); // the BIOS allows interrupts on entry, and that is a safe point
    machine_take_stop_request();
    if (buffer_count != 0) return true;
    bool host_later = false;
    fill_buffer(machine_now(), host_later);
    if (buffer_count != 0) return true;
    const machine_wiring& wiring = machine_config();
    if (wiring.host.request_waiting && wiring.host.request_waiting(wiring.host.self)) return false;
    // A run ahead is the host's own doing: it goes on until the host ends it.
    if (script_used_up(machine_now()) && !host_later && !machine_running_ahead_now &&
        (wiring.virtual_time || wiring.keys.empty())) {
        // Nothing can ever type a key: the run cannot go on.
        machine_report(machine_event::script_used_up, machine_stuck_status, {});
        return false;
    }
    // The program waits for a key: let time pass to the next thing that can happen.
    // A run ahead waits no further than the moment whose interrupts it holds.
    machine_idle_until(machine_running_ahead_now ? machine_hold_from_units
                                                 : script_next_due(machine_now()));
    return buffer_count != 0;
}

uint16_t bios_key_read() {
    while (!bios_key_check()) {
    }
    const uint16_t key = buffer[buffer_head];
    buffer_head = (buffer_head + 1) % buffer_size;
    --buffer_count;
    return key;
}
