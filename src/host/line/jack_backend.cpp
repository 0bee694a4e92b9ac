// The `jack` serial backend: the line's bytes read as a MIDI receiver reads them, each whole
// message one event on a JACK MIDI output port, at the frame at which its last byte has fully
// arrived on the emulated line, two periods later.
//
// Both serial ports share one client, `varnolo`, each with its port (`com1`, `com2`), its own
// reader of the line and its own ring. The machine's thread stamps each message with its time on
// JACK's clock and puts it in the ring (jack_ringbuffer: one writer, one reader, no lock); it
// never waits for the JACK thread. The process callback takes from the ring every message whose
// frame, two periods on, falls in the cycle being processed and writes it at its offset; later
// ones wait for their cycle, late ones go at offset 0. Two periods leave the machine one whole
// period to hand a message over after its time, more than its wake-ups are late.
//
// With no port named and the song starting at once, the open waits until something connects
// the port (the song's first messages would go to nobody), saying so once; a port named that
// cannot be connected to says why. The last connection going while the song plays is said once
// from the machine's thread, and the run goes on (something may connect again).
//
// The server stopping is a device fault: said once from the machine's thread, at the next byte
// or the close, every later byte dropped and the run's status 4. At the close the stop sequence
// the program sent last is waited for, a few periods at most, until the process callback has
// written it into a cycle.
#include "host/line/jack_backend.h"
#include "host/line/jack_client.h"
#include "host/line/jack_schedule.h"
#include "host/line/midi_reader.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <unistd.h>
#include <vector>

namespace {

// Each message is a header and its bytes in the ring.
struct ring_header {
    uint64_t time_ns; // when its last byte has fully arrived, on JACK's clock
    uint32_t size;
    uint32_t unused;
};
// Some ten seconds of a line that is never idle; a full ring means the server takes nothing.
constexpr size_t ring_bytes = size_t{1} << 18;
// The longest system exclusive message that is passed on.
constexpr size_t longest_message = ring_bytes / 4;
// The latency: a message plays this many periods after its time.
constexpr uint32_t latency_periods = 2;
// The close waits for the last message's cycle, then at most this many periods more.
constexpr uint64_t close_spare_periods = 4;
constexpr uint64_t close_limit_us = 2'000'000;
constexpr uint64_t close_idle_us = 200'000;

uint64_t units_to_ns(machine_time t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 1'000'000'000u /
                                 units_per_second);
}

struct jack_port_slot {
    // Set before `active`; read by the process callback once it is.
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> active{false};
    std::atomic<uint64_t> written{0}; // messages the process callback has taken from the ring
    // The machine's thread only.
    bool used = false;
    uint64_t pushed = 0;       // messages put in the ring
    uint64_t last_time_ns = 0; // the latest message's time
    midi_reader reader;
    std::vector<uint8_t> message;
    machine_time byte_units = units_per_second * 10 / 2400; // one byte at the line's settings
    std::string name;                                       // "COM1 (JACK port varnolo:com1)"
    bool full_said = false;
    // Set from libjack's thread when a connection of the port goes and none is left; said once.
    std::atomic<bool> left_alone{false};
};

struct jack_shared {
    jack_client_t* client = nullptr;
    jack_port_slot slots[2];
    int open_ports = 0;
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint32_t> period_frames{0};
    uint32_t sample_rate = 48000;
    jack_frame_clock clock; // the process callback's only
    std::atomic<bool> xrun{false};
    std::atomic<bool> gone{false};
    char gone_reason[256] = {};
    bool gone_said = false;
    // JACK's clock at machine time 0, in nanoseconds; taken once, at the first call.
    bool related = false;
    int64_t jack_ns_at_zero = 0;
};
jack_shared* shared = nullptr;

// The process callback: each active port's buffer gets the messages due in this cycle.
void write_due(jack_port_slot& slot, void* buffer, const jack_frame_clock& clock, uint32_t frames) {
    const uint32_t latency = latency_periods * frames;
    uint32_t last_offset = 0;
    uint64_t taken = 0;
    for (;;) {
        ring_header h{};
        const size_t have = jack_ringbuffer_read_space(slot.ring);
        if (have < sizeof h) break;
        jack_ringbuffer_peek(slot.ring, reinterpret_cast<char*>(&h), sizeof h);
        if (have < sizeof h + h.size) break; // its bytes are still being written
        const int64_t at = clock.frames_into_cycle(h.time_ns, latency);
        if (at >= static_cast<int64_t>(frames)) break; // a later cycle's
        uint32_t offset = at < 0 ? 0 : static_cast<uint32_t>(at);
        if (offset < last_offset) offset = last_offset;
        jack_midi_data_t* out = jack_midi_event_reserve(buffer, offset, h.size);
        if (!out && jack_midi_get_event_count(buffer) > 0) break; // full: the next cycle
        jack_ringbuffer_read_advance(slot.ring, sizeof h);
        if (out)
            jack_ringbuffer_read(slot.ring, reinterpret_cast<char*>(out), h.size);
        else
            jack_ringbuffer_read_advance(slot.ring, h.size); // larger than any cycle holds
        last_offset = offset;
        ++taken;
    }
    if (taken) slot.written.fetch_add(taken, std::memory_order_release);
}

int on_process(jack_nframes_t frames, void* arg) {
    const jack_time_t callback_us = jack_get_time();
    auto& s = *static_cast<jack_shared*>(arg);
    s.clock.cycle(jack_last_frame_time(s.client), callback_us, jack_get_sample_rate(s.client),
                  s.xrun.exchange(false, std::memory_order_acq_rel));
    s.period_frames.store(frames, std::memory_order_relaxed);
    for (jack_port_slot& slot : s.slots) {
        if (!slot.active.load(std::memory_order_acquire)) continue;
        void* buffer = jack_port_get_buffer(slot.port, frames);
        jack_midi_clear_buffer(buffer);
        write_due(slot, buffer, s.clock, frames);
    }
    s.cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// The ports' capture latency, for a client that records them (a DAW): the two periods by which
// each message follows its time.
void on_latency(jack_latency_callback_mode_t mode, void* arg) {
    if (mode != JackCaptureLatency) return;
    auto& s = *static_cast<jack_shared*>(arg);
    const jack_nframes_t frames = latency_periods * jack_get_buffer_size(s.client);
    jack_latency_range_t range{frames, frames};
    for (jack_port_slot& slot : s.slots)
        if (slot.active.load(std::memory_order_acquire))
            jack_port_set_latency_range(slot.port, JackCaptureLatency, &range);
}

// An xrun: a driver may start its frame clock anew after one (the dummy driver does).
int on_xrun(void* arg) {
    static_cast<jack_shared*>(arg)->xrun.store(true, std::memory_order_release);
    return 0;
}

// From a thread of libjack's: only noted here; the machine's thread says it.
void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto& s = *static_cast<jack_shared*>(arg);
    std::snprintf(s.gone_reason, sizeof s.gone_reason, "%s", reason ? reason : "");
    s.gone.store(true, std::memory_order_release);
}

// From a thread of libjack's, at any connection made or broken in the graph: a port of ours
// whose last connection went is marked, for the machine's thread to say.
void on_connect(jack_port_id_t a, jack_port_id_t b, int connected, void* arg) {
    auto& s = *static_cast<jack_shared*>(arg);
    if (connected) return;
    for (jack_port_slot& slot : s.slots) {
        if (!slot.active.load(std::memory_order_acquire)) continue;
        if (jack_port_by_id(s.client, a) != slot.port && jack_port_by_id(s.client, b) != slot.port)
            continue;
        if (jack_port_connected(slot.port) == 0)
            slot.left_alone.store(true, std::memory_order_release);
    }
}

void say_if_left_alone(jack_port_slot& slot) {
    if (!slot.left_alone.exchange(false, std::memory_order_acq_rel)) return;
    host_sayf("%s: the receiver has gone (nothing is connected to the port); messages go to "
              "nobody until something connects it",
              slot.name.c_str());
}

// Whether the server has gone; said once, when the machine's thread first sees it.
bool server_gone(jack_port_slot& slot) {
    if (!shared->gone.load(std::memory_order_acquire)) return false;
    if (!shared->gone_said) {
        shared->gone_said = true;
        const std::string why =
            shared->gone_reason[0] ? std::string(" (") + shared->gone_reason + ")" : "";
        host_sayf("%s: the JACK server has stopped%s; further bytes are dropped", slot.name.c_str(),
                  why.c_str());
        exit_path_note_write_error();
    }
    return true;
}

// The lines' time in real time is the host's monotonic clock less the base the machine took as
// it powered on (machine_clock_base). JACK's clock is the same monotonic clock (or another
// steady one) in microseconds, read between two readings of the host's; the one relation taken
// then maps every later time of the line to JACK's clock, however late the port opened.
void relate_clocks() {
    if (shared->related) return;
    shared->related = true;
    const machine_time base = machine_clock_base(); // the host's clock at the lines' time 0
    machine_time best_width = ~machine_time{0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const machine_time before = real_clock_now();
        const jack_time_t jack_us = jack_get_time();
        const machine_time after = real_clock_now();
        if (after - before >= best_width) continue;
        best_width = after - before;
        const machine_time since_zero = (before + after) / 2 - base; // at the JACK reading
        shared->jack_ns_at_zero =
            static_cast<int64_t>(jack_us * 1000) - static_cast<int64_t>(units_to_ns(since_zero));
    }
}

void say_ring_full(jack_port_slot& slot) {
    if (slot.full_said) return;
    slot.full_said = true;
    host_sayf("%s: JACK has taken no messages for a while; messages are dropped until it takes "
              "them again",
              slot.name.c_str());
}

void push_message(jack_port_slot& slot, uint64_t time_ns) {
    if (slot.message.size() > longest_message) return;
    const ring_header h{time_ns, static_cast<uint32_t>(slot.message.size()), 0};
    if (jack_ringbuffer_write_space(slot.ring) < sizeof h + h.size) return say_ring_full(slot);
    slot.full_said = false;
    // The header first: the reader takes a message only once its bytes are all there.
    jack_ringbuffer_write(slot.ring, reinterpret_cast<const char*>(&h), sizeof h);
    jack_ringbuffer_write(slot.ring, reinterpret_cast<const char*>(slot.message.data()), h.size);
    ++slot.pushed;
    slot.last_time_ns = time_ns;
}

void jack_settings(void* self, const serial_line& line, machine_time) {
    auto& slot = *static_cast<jack_port_slot*>(self);
    relate_clocks();
    if (server_gone(slot)) return;
    const uint32_t half_bits = frame_half_bits(line.data_bits, line.parity != 'N', line.stop_bits);
    slot.byte_units = units_per_second * half_bits / 2 / (line.baud ? line.baud : 1);
}

void jack_byte(void* self, uint8_t value, machine_time start) {
    auto& slot = *static_cast<jack_port_slot*>(self);
    relate_clocks();
    if (server_gone(slot)) return;
    say_if_left_alone(slot);
    midi_message m;
    if (!midi_read_byte(slot.reader, value, m)) return;
    slot.message.clear();
    slot.message.push_back(m.status);
    if (m.status == 0xF0) {
        slot.message.insert(slot.message.end(), m.sysex, m.sysex + m.sysex_length);
        slot.message.push_back(0xF7);
    } else {
        slot.message.insert(slot.message.end(), m.data, m.data + m.data_count);
    }
    const machine_time end = start + slot.byte_units;
    push_message(slot, static_cast<uint64_t>(shared->jack_ns_at_zero +
                                             static_cast<int64_t>(units_to_ns(end))));
}

// Waits until every message put in the ring has been written into a cycle that has ended: a
// few periods past the last message's time, and longer while the server's cycles go on (a
// loaded host runs them late), but never past close_limit_us, nor once no cycle has come for
// close_idle_us.
void wait_written(jack_port_slot& slot) {
    const uint64_t period_frames = shared->period_frames.load(std::memory_order_relaxed);
    const uint64_t period_us = (period_frames ? period_frames : 1024) * 1'000'000 /
                               (shared->sample_rate ? shared->sample_rate : 48000);
    const uint64_t now_us = jack_get_time();
    const uint64_t last_us = slot.last_time_ns / 1000;
    uint64_t wait_us = (last_us > now_us ? last_us - now_us : 0) +
                       (latency_periods + close_spare_periods) * period_us;
    if (wait_us > close_limit_us) wait_us = close_limit_us;
    const uint64_t limit_us = now_us + close_limit_us;
    uint64_t deadline_us = now_us + wait_us;
    uint64_t cycles_when_written = 0, cycles_seen = shared->cycles.load(std::memory_order_acquire);
    bool written = false;
    while (!shared->gone.load(std::memory_order_acquire) && jack_get_time() < deadline_us) {
        const uint64_t cycles = shared->cycles.load(std::memory_order_acquire);
        if (cycles != cycles_seen) {
            cycles_seen = cycles;
            deadline_us =
                std::max(deadline_us, std::min(limit_us, jack_get_time() + close_idle_us));
        }
        if (!written && slot.written.load(std::memory_order_acquire) >= slot.pushed) {
            written = true;
            cycles_when_written = cycles;
        }
        // One more cycle: the one that wrote the last message has ended.
        if (written && cycles > cycles_when_written) return;
        usleep(500);
    }
}

void close_client() {
    if (!shared->gone.load(std::memory_order_acquire)) jack_deactivate(shared->client);
    jack_client_close(shared->client);
    for (jack_port_slot& slot : shared->slots)
        if (slot.ring) jack_ringbuffer_free(slot.ring);
    delete shared;
    shared = nullptr;
}

void jack_close(void* self, machine_time) {
    auto& slot = *static_cast<jack_port_slot*>(self);
    if (!server_gone(slot)) wait_written(slot);
    if (--shared->open_ports == 0) close_client();
}

bool open_shared(const std::string& target, std::string& error) {
    if (shared) return true;
    jack_status_t status{};
    jack_client_t* client = jack_open_client("varnolo", &status);
    if (!client && (status & JackServerFailed)) {
        error = "'" + target + "': no JACK server is running (the player starts none: start one, " +
                "with qjackctl or jackd, or use PipeWire's JACK)";
        return false;
    }
    if (!client) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(status));
        error = "'" + target + "': the JACK server refused a client (status " + code + ")";
        return false;
    }
    shared = new jack_shared;
    shared->client = client;
    shared->sample_rate = jack_get_sample_rate(client);
    shared->period_frames = jack_get_buffer_size(client);
    jack_set_process_callback(client, on_process, shared);
    jack_on_info_shutdown(client, on_shutdown, shared);
    jack_set_latency_callback(client, on_latency, shared);
    jack_set_xrun_callback(client, on_xrun, shared);
    jack_set_port_connect_callback(client, on_connect, shared);
    if (jack_start_client(client) != 0) {
        error = "'" + target + "': the JACK client cannot be activated";
        jack_client_close(client);
        delete shared;
        shared = nullptr;
        return false;
    }
    return true;
}

// Why `name` takes no connection from a MIDI output: no such port, not an input, not MIDI.
std::string why_not_connected(const std::string& name) {
    jack_port_t* port = jack_port_by_name(shared->client, name.c_str());
    if (!port) return ": there is no such port (jack_lsp lists them)";
    const bool input = jack_port_flags(port) & JackPortIsInput;
    const char* type = jack_port_type(port);
    const bool midi = type && std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0;
    if (input && midi) return "";
    const std::string kind = midi ? "a MIDI"
                             : type && std::strcmp(type, JACK_DEFAULT_AUDIO_TYPE) == 0
                                 ? "an audio"
                                 : std::string("a '") + (type ? type : "") + "'";
    return ": " + name + " is not a MIDI input but " + kind + (input ? " input" : " output") +
           " (jack_lsp -tp lists the ports with their kinds)";
}

// Waits until something connects the port, saying so once; false when a stop signal or the
// server's end cuts the wait.
bool wait_for_connection(jack_port_slot& slot, const std::string& full_name) {
    bool said = false;
    while (jack_port_connected(slot.port) == 0) {
        if (exit_path_stop_signalled() || shared->gone.load(std::memory_order_acquire))
            return false;
        if (!said) {
            said = true;
            host_sayf("%s: nothing is connected to the port; waiting for a receiver (connect it "
                      "with jack_connect %s CLIENT:PORT, or name one with -d jack:CLIENT:PORT)",
                      slot.name.c_str(), full_name.c_str());
        }
        usleep(50'000);
    }
    // The waiting connection is no going away of a receiver.
    slot.left_alone.store(false, std::memory_order_release);
    return true;
}

} // namespace

bool jack_backend_open(const std::string& connect_to, const port_label& label,
                       bool wait_for_receiver, serial_backend& backend, std::string& error) {
    const std::string target = connect_to.empty() ? "jack" : "jack:" + connect_to;
    const size_t colon = connect_to.find(':');
    if (!connect_to.empty() &&
        (colon == 0 || colon == std::string::npos || colon + 1 == connect_to.size())) {
        error = "'" + target + "': name an input port as jack:CLIENT:PORT (jack_lsp lists them)";
        return false;
    }
    const int index = label.port == "COM2" ? 1 : 0;
    if (!open_shared(target, error)) return false;
    jack_port_slot& slot = shared->slots[index];
    const std::string short_name = port_short_name(label.port);
    if (!slot.used) {
        slot.port = jack_port_register(shared->client, short_name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                       JackPortIsOutput, 0);
        slot.ring = slot.port ? jack_ringbuffer_create(ring_bytes) : nullptr;
    }
    if (!slot.port || !slot.ring) {
        error = "'" + target + "': the JACK port " + short_name + " cannot be made";
        if (shared->open_ports == 0) close_client();
        return false;
    }
    const std::string full_name = jack_port_name(slot.port);
    if (!connect_to.empty()) {
        const int failed = jack_connect(shared->client, full_name.c_str(), connect_to.c_str());
        if (failed != 0 && failed != EEXIST) {
            error = "'" + target + "': cannot connect " + full_name + " to " + connect_to +
                    why_not_connected(connect_to);
            if (shared->open_ports == 0) close_client();
            return false;
        }
    }
    if (!slot.used) {
        slot.used = true;
        slot.name = label.port + " (JACK port " + full_name + ")";
        jack_ringbuffer_mlock(slot.ring);
        slot.active.store(true, std::memory_order_release);
        jack_recompute_total_latencies(shared->client);
    }
    if (connect_to.empty() && wait_for_receiver && !wait_for_connection(slot, full_name)) {
        error = "'" + target + "': the wait for a receiver of " + full_name +
                (shared->gone.load(std::memory_order_acquire) ? " ended: the JACK server stopped"
                                                              : " was stopped");
        if (shared->open_ports == 0) close_client();
        return false;
    }
    ++shared->open_ports;
    backend = serial_backend{&slot, jack_settings, jack_byte, jack_close};
    return true;
}
