// The BIOS keyboard buffer (INT 16h) and what feeds it: the key script first, then the live
// sources. A program that polls an empty keyboard lets time pass instead of spinning.
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/key_codes.h"
#include "machine/video.h"
#include <cstdio>
#include <cstdlib>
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

static void buffer_put(uint16_t key) {
    if (buffer_count == buffer_size) return;
    buffer[(buffer_head + buffer_count) % buffer_size] = key;
    ++buffer_count;
}

// Takes the script's items that can be taken now: keys only into an empty buffer, waits
// counted from the item before them, snapshots once the key before them has been read.
static void run_script(machine_time now) {
    const machine_wiring& wiring = machine_config();
    while (script_next < wiring.script.size() && now >= script_due_units) {
        const key_script_item& item = wiring.script[script_next];
        if (item.kind == key_script_item::wait) {
            script_due_units = previous_done_units + item.wait_units;
            previous_done_units = script_due_units;
            ++script_next;
            continue;
        }
        if (buffer_count != 0) return;
        if (item.kind == key_script_item::key) {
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
                std::fprintf(stderr, "varnolo: snap:%s: %s\n", item.path.c_str(), error.c_str());
        }
        previous_done_units = now;
        ++script_next;
    }
}

// Used up: every item taken and the last wait run out.
static bool script_used_up(machine_time now) {
    return script_next >= machine_config().script.size() && now >= script_due_units;
}

// The moment the script can next do something, or never.
static machine_time script_next_due(machine_time now) {
    return script_used_up(now) ? never : script_due_units;
}

static void fill_buffer(machine_time now) {
    run_script(now);
    if (buffer_count != 0 || machine_config().virtual_time) return; // only the script types
    for (const key_source& source : machine_config().keys) {
        uint16_t key = 0;
        if (source.poll && source.poll(source.self, &key)) buffer_put(key);
    }
}

bool bios_key_check() {
    enable(); // the BIOS allows interrupts on entry, and that is a safe point
    machine_exit_if_requested();
    if (buffer_count != 0) return true;
    fill_buffer(machine_now());
    if (buffer_count != 0) return true;
    const machine_wiring& wiring = machine_config();
    if (script_used_up(machine_now()) && (wiring.virtual_time || wiring.keys.empty())) {
        // Nothing can ever type a key: the run cannot go on.
        std::fprintf(stderr, "varnolo: VARNOLO_KEYS: the key script is used up and the player "
                             "is waiting for a key\n");
        std::exit(machine_stuck_status);
    }
    // The program waits for a key: let time pass to the next thing that can happen.
    machine_idle_until(script_next_due(machine_now()));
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

// Parses one +DURATION: whole milliseconds, seconds or minutes.
static bool parse_duration(const std::string& text, machine_time& units) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return false;
    const unsigned __int128 value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = text.substr(digits);
    unsigned __int128 scaled;
    if (unit == "ms")
        scaled = value * units_per_second / 1000;
    else if (unit == "s")
        scaled = value * units_per_second;
    else if (unit == "m")
        scaled = value * 60 * units_per_second;
    else
        return false;
    if (scaled > (~machine_time{0} >> 2)) return false; // longer than any run
    units = static_cast<machine_time>(scaled);
    return true;
}

static bool snapshot_extension(const std::string& path) {
    auto ends_with = [&](const char* tail) {
        const std::string t(tail);
        return path.size() > t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    return ends_with(".png") || ends_with(".pbm");
}

bool parse_key_script(const std::string& text, std::vector<key_script_item>& items,
                      std::string& error) {
    items.clear();
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
            ++end;
        const std::string word = text.substr(at, end - at);
        at = end;
        key_script_item item{key_script_item::key, 0, 0, {}};
        if (word.size() > 1 && word[0] == '+') {
            item.kind = key_script_item::wait;
            if (!parse_duration(word.substr(1), item.wait_units)) {
                error = "bad duration '" + word + "' (a whole number of ms, s or m, as +250ms)";
                items.clear();
                return false;
            }
        } else if (word.rfind("snap:", 0) == 0) {
            item.kind = key_script_item::snap;
            item.path = word.substr(5);
            if (!snapshot_extension(item.path)) {
                error = "snapshot '" + word + "' needs a .png or .pbm file";
                items.clear();
                return false;
            }
        } else {
            item.code = key_code_for_name(word);
            if (item.code == 0) {
                error = "unknown key '" + word + "'";
                items.clear();
                return false;
            }
        }
        items.push_back(item);
    }
    return true;
}
