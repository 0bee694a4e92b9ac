// Records what reaches a port of the ALSA sequencer, for the virtual machine's test: a client
// `vm-recorder` with one writable port, subscribed (when a source is given) to SOURCE, each
// event stamped by the kernel on arrival with the real time of a queue of its own. Writes one
// line per event, "NANOSECONDS HEX BYTES...", the bytes as a MIDI line carries them (running
// status expanded), until SIGINT or SIGTERM.
// Run: varnolo_seq_recorder [SOURCE] OUTPUT
#include <alsa/asoundlib.h>
#include <csignal>
#include <cstdio>
#include <poll.h>

namespace {

volatile sig_atomic_t stop = 0;
void on_stop(int) {
    stop = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s [SOURCE] OUTPUT\n", argv[0]);
        return 2;
    }
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        std::fprintf(stderr, "no sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "vm-recorder");
    const int queue = snd_seq_alloc_queue(seq);
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    snd_seq_port_info_set_name(info, "in");
    snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type(info,
                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_timestamping(info, 1);
    snd_seq_port_info_set_timestamp_real(info, 1);
    snd_seq_port_info_set_timestamp_queue(info, queue);
    if (snd_seq_create_port(seq, info) < 0) return 1;
    const int port = snd_seq_port_info_get_port(info);
    snd_seq_start_queue(seq, queue, nullptr);
    snd_seq_drain_output(seq);
    if (argc == 3) {
        snd_seq_addr_t source{};
        if (snd_seq_parse_address(seq, &source, argv[1]) < 0) {
            std::fprintf(stderr, "no port %s\n", argv[1]);
            return 1;
        }
        snd_seq_port_subscribe_t* sub;
        snd_seq_port_subscribe_alloca(&sub);
        const snd_seq_addr_t dest{static_cast<unsigned char>(snd_seq_client_id(seq)),
                                  static_cast<unsigned char>(port)};
        snd_seq_port_subscribe_set_sender(sub, &source);
        snd_seq_port_subscribe_set_dest(sub, &dest);
        snd_seq_port_subscribe_set_queue(sub, queue);
        snd_seq_port_subscribe_set_time_update(sub, 1);
        snd_seq_port_subscribe_set_time_real(sub, 1);
        if (snd_seq_subscribe_port(seq, sub) < 0) {
            std::fprintf(stderr, "cannot subscribe to %s\n", argv[1]);
            return 1;
        }
    }
    std::FILE* out = std::fopen(argv[argc - 1], "w");
    if (!out) return 1;
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_new(1 << 16, &decoder);
    snd_midi_event_no_status(decoder, 1);
    static unsigned char bytes[1 << 16];
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    pollfd fds[8];
    snd_seq_poll_descriptors(seq, fds, count > 8 ? 8 : count, POLLIN);
    while (!stop) {
        if (snd_seq_event_input_pending(seq, 0) == 0 && poll(fds, count > 8 ? 8 : count, 100) <= 0)
            continue;
        snd_seq_event_t* ev = nullptr;
        if (snd_seq_event_input(seq, &ev) < 0 || !ev) continue;
        const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
        if (n <= 0) continue;
        std::fprintf(out, "%llu",
                     (unsigned long long)ev->time.time.tv_sec * 1000000000ull +
                         ev->time.time.tv_nsec);
        for (long i = 0; i < n; ++i) std::fprintf(out, " %02X", bytes[i]);
        std::fprintf(out, "\n");
        std::fflush(out);
    }
    std::fclose(out);
    snd_seq_close(seq);
    return 0;
}
