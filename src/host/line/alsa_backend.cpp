// The `alsa` serial backend: the line's bytes read as a MIDI receiver reads them, each whole
// message one event from a port of the ALSA sequencer, delivered a constant 10 ms after its last
// byte has fully arrived on the emulated line.
//
// Both serial ports share one client, `varnolo`, each with its port (`com1`, `com2`) and its own
// reader of the line. Each event is scheduled on a queue of the client's own, in real time, at
// the moment its last byte ends plus the latency: the machine hands a byte over as its start bit
// begins, so the event is queued that much ahead, and the kernel's timer sends it. The latency
// leaves the machine's thread room to hand a message over late (a wake-up that came late, a
// busy moment) without the message coming late; only one handed over later still goes late,
// at once. The queue runs on the
// system's high-resolution timer at its finest tick, so an event leaves within a fraction of a
// millisecond of its time; the queue's clock and the host's monotonic one are related once,
// at the first call, and machine time to the host's clock by the machine's power-on base.
//
// A receiver that goes away (its client ends, or it or we are unsubscribed) is a device fault:
// said once, every later byte dropped and the run's status 4. The client hears of it on the
// system's announce port, looked at as each message goes. At the close the events still on
// the queue, the stop sequence last, are waited for until the kernel has delivered them.
#include "host/line/alsa_backend.h"
#include "host/line/line_frame.h"
#include "host/line/midi_reader.h"
#include "host/line/port_label.h"
#include "host/process/exit_path.h"
#include "host/process/host_messages.h"
#include "host/process/real_clock.h"
#include "midi/channel_resets.h"
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// The queue's timer ticks this often: the sequencer's finest.
constexpr unsigned queue_tick_hz = 6250;
// The longest system exclusive message passed on, and the client's output room for it.
constexpr size_t longest_message = 65536;
// How long after its last byte's end an event is delivered.
constexpr uint64_t latency_ns = 10'000'000;
// A wait for a receiver wakes this often to look for a stop signal.
constexpr int wait_slice_ms = 50;
// The port that hears of subscriptions, after com1's and com2's.
constexpr int announce_port_number = 2;

uint64_t units_to_ns(machine_time t) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 1'000'000'000u /
                                 units_per_second);
}

struct alsa_port_slot {
    bool used = false;
    int port = -1;
    bool connected = false; // subscribed to a port of the user's choice
    snd_seq_addr_t target{};
    bool had_receiver = false; // some port has been subscribed to it
    midi_reader reader;
    std::vector<uint8_t> message;
    machine_time byte_units = units_per_second * 10 / 2400; // one byte at the line's settings
    std::string name; // "COM1 (ALSA port varnolo:com1 to 14:0)"
};

struct alsa_shared {
    snd_seq_t* seq = nullptr;
    int client = -1;
    int queue = -1;
    int announce_port = -1; // hears of subscriptions and clients ending
    snd_midi_event_t* encoder = nullptr;
    alsa_port_slot slots[2];
    int open_ports = 0;
    bool gone = false;
    bool failed_said = false;
    // The host's clock at the queue's time 0, in nanoseconds; taken at the first call.
    bool related = false;
    int64_t host_ns_at_queue_zero = 0;
};
alsa_shared* shared = nullptr;

// alsa-lib writes its own errors to standard error; the player words its own messages.
void say_nothing(const char*, int, const char*, int, const char*, ...) {}

int64_t queue_now_ns() {
    snd_seq_queue_status_t* status;
    snd_seq_queue_status_alloca(&status);
    if (snd_seq_get_queue_status(shared->seq, shared->queue, status) < 0) return 0;
    const snd_seq_real_time_t* rt = snd_seq_queue_status_get_real_time(status);
    return int64_t{rt->tv_sec} * 1'000'000'000 + rt->tv_nsec;
}

// Machine time in real time is the host's monotonic clock less the base the machine took as it
// powered on. The queue's clock is read once between two readings of the host's, the
// narrowest of a few tries, at the first call.
void relate_clocks() {
    if (shared->related) return;
    shared->related = true;
    machine_time best_width = ~machine_time{0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const machine_time before = real_clock_now();
        const int64_t queue_ns = queue_now_ns();
        const machine_time after = real_clock_now();
        if (after - before >= best_width) continue;
        best_width = after - before;
        shared->host_ns_at_queue_zero =
            static_cast<int64_t>(units_to_ns((before + after) / 2)) - queue_ns;
    }
}

// The queue's time of machine time t.
int64_t queue_ns_of(machine_time t) {
    return static_cast<int64_t>(units_to_ns(machine_clock_base() + t)) -
           shared->host_ns_at_queue_zero;
}

bool has_receiver(const alsa_port_slot& slot) {
    snd_seq_query_subscribe_t* query;
    snd_seq_query_subscribe_alloca(&query);
    const snd_seq_addr_t root{static_cast<unsigned char>(shared->client),
                              static_cast<unsigned char>(slot.port)};
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    return snd_seq_query_port_subscribers(shared->seq, query) == 0;
}

void note_gone(alsa_port_slot& slot, const char* why) {
    if (shared->gone) return;
    shared->gone = true;
    host_sayf("%s: %s; further bytes are dropped", slot.name.c_str(), why);
    exit_path_note_write_error();
}

// Reads what the announce port has heard, without waiting. A change that leaves a port that
// had a receiver with none is the receiver gone.
void read_announcements() {
    pollfd fds[4];
    const int n = snd_seq_poll_descriptors(shared->seq, fds, 4, POLLIN);
    while (snd_seq_event_input_pending(shared->seq, 0) > 0 || poll(fds, n, 0) > 0) {
        snd_seq_event_t* ev = nullptr;
        if (snd_seq_event_input(shared->seq, &ev) < 0 || !ev) break;
        const bool change = ev->type == SND_SEQ_EVENT_PORT_UNSUBSCRIBED ||
                            ev->type == SND_SEQ_EVENT_CLIENT_EXIT ||
                            ev->type == SND_SEQ_EVENT_PORT_EXIT;
        for (alsa_port_slot& slot : shared->slots) {
            if (!slot.used) continue;
            if (ev->type == SND_SEQ_EVENT_PORT_SUBSCRIBED &&
                ev->data.connect.sender.client == shared->client &&
                ev->data.connect.sender.port == slot.port)
                slot.had_receiver = true;
            if (change && slot.had_receiver && !has_receiver(slot))
                note_gone(slot, slot.connected ? "the receiver has gone"
                                               : "the last receiver has unsubscribed");
        }
    }
}

void alsa_settings(void* self, const serial_line& line, machine_time) {
    auto& slot = *static_cast<alsa_port_slot*>(self);
    relate_clocks();
    const uint32_t half_bits = frame_half_bits(line.data_bits, line.parity != 'N', line.stop_bits);
    slot.byte_units = units_per_second * half_bits / 2 / (line.baud ? line.baud : 1);
}

void send_message(alsa_port_slot& slot, uint64_t time_ns) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_midi_event_reset_encode(shared->encoder);
    if (snd_midi_event_encode(shared->encoder, slot.message.data(),
                              static_cast<long>(slot.message.size()), &ev) <= 0 ||
        ev.type == SND_SEQ_EVENT_NONE)
        return; // a byte the sequencer has no event for (0xF4, 0xF5, 0xFD)
    snd_seq_ev_set_source(&ev, slot.port);
    snd_seq_ev_set_subs(&ev);
    const snd_seq_real_time_t at{static_cast<unsigned>(time_ns / 1'000'000'000),
                                 static_cast<unsigned>(time_ns % 1'000'000'000)};
    snd_seq_ev_schedule_real(&ev, shared->queue, 0, &at);
    int result = snd_seq_event_output(shared->seq, &ev);
    if (result >= 0) result = snd_seq_drain_output(shared->seq);
    if (result < 0 && !shared->failed_said) {
        shared->failed_said = true;
        host_sayf("%s: the sequencer refused an event: %s", slot.name.c_str(),
                  snd_strerror(result));
        exit_path_note_write_error();
        snd_seq_drop_output_buffer(shared->seq);
    }
}

void alsa_byte(void* self, uint8_t value, machine_time start) {
    auto& slot = *static_cast<alsa_port_slot*>(self);
    relate_clocks();
    if (shared->gone) return;
    midi_message m;
    if (!midi_read_byte(slot.reader, value, m)) return;
    read_announcements();
    if (shared->gone) return;
    slot.message.clear();
    slot.message.push_back(m.status);
    if (m.status == 0xF0) {
        if (m.sysex_length + 2 > longest_message) return;
        slot.message.insert(slot.message.end(), m.sysex, m.sysex + m.sysex_length);
        slot.message.push_back(0xF7);
    } else {
        slot.message.insert(slot.message.end(), m.data, m.data + m.data_count);
    }
    const int64_t at = queue_ns_of(start + slot.byte_units) + static_cast<int64_t>(latency_ns);
    send_message(slot, at > 0 ? static_cast<uint64_t>(at) : 0);
}

void close_client() {
    alsa_shared* const s = shared;
    snd_seq_sync_output_queue(s->seq); // every event delivered, the stop sequence last
    shared = nullptr;
    snd_seq_stop_queue(s->seq, s->queue, nullptr);
    snd_seq_drain_output(s->seq);
    snd_seq_free_queue(s->seq, s->queue);
    if (s->encoder) snd_midi_event_free(s->encoder);
    snd_seq_close(s->seq);
    delete s;
}

// For the hard way out (the stop stuck): the stop sequence at once, direct to each port's
// receivers, each event one plain write of the client's descriptor; what is still queued the
// kernel drops as the process ends.
void reset_ports_at_once() {
    alsa_shared* const s = shared;
    if (!s) return;
    for (const alsa_port_slot& slot : s->slots) {
        if (!slot.used) continue;
        for (int channel = 0; channel < reset_channels; ++channel)
            for (int i : {1, 3, 5}) {
                snd_seq_event_t ev;
                snd_seq_ev_clear(&ev);
                snd_seq_ev_set_source(&ev, slot.port);
                snd_seq_ev_set_subs(&ev);
                snd_seq_ev_set_direct(&ev);
                snd_seq_ev_set_controller(&ev, channel, channel_reset_bytes[i], 0);
                snd_seq_event_output_direct(s->seq, &ev);
            }
    }
}

void alsa_close(void*, machine_time) {
    snd_seq_drain_output(shared->seq);
    if (--shared->open_ports == 0) close_client();
}

// A port of the given number: com1 is always varnolo:0 and com2 varnolo:1, however they open.
int make_port(snd_seq_t* seq, long number, const char* name, unsigned caps, unsigned type) {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    snd_seq_port_info_set_port(info, static_cast<int>(number));
    snd_seq_port_info_set_port_specified(info, 1);
    snd_seq_port_info_set_name(info, name);
    snd_seq_port_info_set_capability(info, caps);
    snd_seq_port_info_set_type(info, type);
    snd_seq_port_info_set_midi_channels(info, 16);
    const int result = snd_seq_create_port(seq, info);
    return result < 0 ? result : snd_seq_port_info_get_port(info);
}

bool open_shared(const std::string& target, std::string& error) {
    if (shared) return true;
    snd_lib_error_set_handler(say_nothing);
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (opened < 0) {
        error = "'" + target + "': " +
                (opened == -ENOENT
                     ? std::string("there is no ALSA sequencer here (no /dev/snd/seq: the "
                                   "snd-seq kernel module is not loaded)")
                     : std::string("the ALSA sequencer cannot be opened: ") + snd_strerror(opened));
        return false;
    }
    static bool emergency_added = false;
    if (!emergency_added) {
        emergency_added = true;
        exit_path_add_emergency(reset_ports_at_once);
    }
    shared = new alsa_shared;
    shared->seq = seq;
    snd_seq_set_client_name(seq, "varnolo");
    shared->client = snd_seq_client_id(seq);
    snd_seq_set_client_pool_output(seq, 2000);
    snd_seq_set_output_buffer_size(seq, longest_message + 4096);
    shared->queue = snd_seq_alloc_named_queue(seq, "varnolo");
    const char* step = nullptr;
    int result = shared->queue;
    if (result < 0) {
        step = "a queue";
    } else if ((result = snd_midi_event_new(longest_message, &shared->encoder)) < 0) {
        step = "an event encoder";
    } else {
        snd_seq_queue_timer_t* timer;
        snd_seq_queue_timer_alloca(&timer);
        // The finest tick the timer gives; the default one, where it refuses.
        if (snd_seq_get_queue_timer(seq, shared->queue, timer) == 0) {
            snd_seq_queue_timer_set_resolution(timer, queue_tick_hz);
            snd_seq_set_queue_timer(seq, shared->queue, timer);
        }
        shared->announce_port = result = make_port(
            seq, announce_port_number, "announcements",
            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
        if (result < 0)
            step = "a port";
        else if ((result = snd_seq_connect_from(seq, shared->announce_port, SND_SEQ_CLIENT_SYSTEM,
                                                SND_SEQ_PORT_SYSTEM_ANNOUNCE)) < 0)
            step = "the system's announcements";
        else if ((result = snd_seq_start_queue(seq, shared->queue, nullptr)) < 0 ||
                 (result = snd_seq_drain_output(seq)) < 0)
            step = "a running queue";
    }
    if (step) {
        error = "'" + target + "': the sequencer gave the player no " + step + ": " +
                snd_strerror(result);
        if (shared->encoder) snd_midi_event_free(shared->encoder);
        snd_seq_close(seq);
        delete shared;
        shared = nullptr;
        return false;
    }
    return true;
}

bool digits_only(const std::string& text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The port that CLIENT and PORT name, each a number or a name as the sequencer lists it.
bool find_port(const std::string& client_text, const std::string& port_text, snd_seq_addr_t& out) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(shared->seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        if (!(digits_only(client_text) ? std::stoi(client_text) == number
                                       : client_text == snd_seq_client_info_get_name(client)))
            continue;
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(shared->seq, port) >= 0) {
            const int p = snd_seq_port_info_get_port(port);
            if (digits_only(port_text) ? std::stoi(port_text) == p
                                       : port_text == snd_seq_port_info_get_name(port)) {
                out = {static_cast<unsigned char>(number), static_cast<unsigned char>(p)};
                return true;
            }
        }
    }
    return false;
}

// CLIENT:PORT, where either name may hold a colon: the first split that names a port.
bool resolve_target(const std::string& connect_to, snd_seq_addr_t& out) {
    for (size_t colon = connect_to.find(':'); colon != std::string::npos;
         colon = connect_to.find(':', colon + 1))
        if (colon > 0 && colon + 1 < connect_to.size() &&
            find_port(connect_to.substr(0, colon), connect_to.substr(colon + 1), out))
            return true;
    return false;
}

// Until some client subscribes to the port, or a stop signal comes.
bool wait_for_subscriber(alsa_port_slot& slot) {
    host_sayf("%s: waiting for a program to subscribe to it", slot.name.c_str());
    while (!has_receiver(slot)) {
        if (exit_path_stop_signalled()) return false;
        usleep(wait_slice_ms * 1000);
    }
    slot.had_receiver = true;
    return true;
}

} // namespace

bool alsa_backend_open(const std::string& connect_to, bool wait_for_receiver,
                       const port_label& label, serial_backend& backend, std::string& error) {
    const std::string target = connect_to.empty() ? "alsa" : "alsa:" + connect_to;
    if (!connect_to.empty() && connect_to.find(':') == std::string::npos) {
        error = "'" + target + "': name a port as alsa:CLIENT:PORT (aplaymidi -l lists them)";
        return false;
    }
    if (!open_shared(target, error)) return false;
    alsa_port_slot& slot = shared->slots[label.port == "COM2" ? 1 : 0];
    const std::string short_name = port_short_name(label.port);
    const bool fresh = !slot.used;
    if (fresh) {
        slot.port = make_port(shared->seq, &slot - shared->slots, short_name.c_str(),
                              SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (slot.port < 0) {
            error = "'" + target + "': the sequencer port " + short_name + " cannot be made";
            if (shared->open_ports == 0) close_client();
            return false;
        }
        slot.used = true;
    }
    const std::string own = "varnolo:" + short_name;
    if (!connect_to.empty()) {
        snd_seq_addr_t to{};
        if (!resolve_target(connect_to, to)) {
            error = "'" + target + "': there is no such sequencer port (aplaymidi -l lists them)";
            if (shared->open_ports == 0) close_client();
            return false;
        }
        const int failed = snd_seq_connect_to(shared->seq, slot.port, to.client, to.port);
        if (failed < 0 && failed != -EBUSY) {
            error = "'" + target + "': cannot subscribe " + own + " to it: " + snd_strerror(failed);
            if (shared->open_ports == 0) close_client();
            return false;
        }
        slot.connected = true;
        slot.target = to;
        slot.had_receiver = true;
        slot.name = label.port + " (ALSA port " + own + " to " + std::to_string(to.client) + ":" +
                    std::to_string(to.port) + ")";
    } else if (fresh) {
        slot.name = label.port + " (ALSA port " + own + ")";
    }
    if (!connect_to.empty() || !wait_for_receiver) {
        // Nothing to wait for.
    } else if (!has_receiver(slot) && !wait_for_subscriber(slot)) {
        error = "the wait for a program to subscribe to " + own + " was stopped";
        if (shared->open_ports == 0) close_client();
        return false;
    }
    ++shared->open_ports;
    backend = serial_backend{&slot, alsa_settings, alsa_byte, alsa_close};
    return true;
}

bool alsa_ports_list(std::vector<alsa_seq_port>& ports) {
    snd_lib_error_set_handler(say_nothing);
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            // As aplaymidi lists them: MIDI ports others may write to.
            constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((snd_seq_port_info_get_capability(port) & writable) != writable) continue;
            if (!(snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) continue;
            ports.push_back({number, snd_seq_port_info_get_port(port),
                             snd_seq_client_info_get_name(client),
                             snd_seq_port_info_get_name(port)});
        }
    }
    snd_seq_close(seq);
    return true;
}
