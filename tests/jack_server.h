// A JACK server and a MIDI receiver of our own for the tests. The server is the one that
// JACK_DEFAULT_SERVER names when it answers (CI starts one), else a dummy-driver server started
// here under a name of its own and stopped by its process id at the end; a test that stops the
// server or counts clients by name always starts its own. The receiver stamps each event with
// the frame it plays at: the cycle's first frame (jack_last_frame_time) plus its offset.
#pragma once
#include "scratch_dir.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline void quiet_jack() {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

// A client of the server `server`, or nullptr when it does not answer; none is started.
inline jack_client_t* open_test_client(const std::string& server, const std::string& name) {
    quiet_jack();
    jack_status_t status{};
    return jack_client_open(
        name.c_str(),
        static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName), &status,
        server.c_str());
}

// The path of an installed jackd, or empty.
inline std::string jackd_path() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= folders.size()) {
        const size_t to = std::min(folders.find(':', from), folders.size());
        const std::string candidate = folders.substr(from, to - from) + "/jackd";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return {};
}

class jack_test_server {
  public:
    // `own`: always a server of its own, even when one is given.
    explicit jack_test_server(bool own = false) {
        const char* given = std::getenv("JACK_DEFAULT_SERVER");
        if (!own && given && *given) {
            if (jack_client_t* c = open_test_client(given, "probe-" + std::to_string(getpid()))) {
                jack_client_close(c);
                name_ = given;
                return;
            }
        }
        const std::string jackd = jackd_path();
        if (jackd.empty()) {
            failure_ = "jackd is not installed (scripts/setup installs it)";
            return;
        }
        static int started = 0;
        name_ = "varnolo-test-" + std::to_string(getpid()) + "-" + std::to_string(++started);
        const std::string log = scratch_dir() + "/jackd.log";
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // a test killed on a timeout leaves no server
            setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            if (!freopen("/dev/null", "rb", stdin) || !freopen(log.c_str(), "wb", stdout) ||
                !freopen(log.c_str(), "ab", stderr))
                _exit(127);
            execl(jackd.c_str(), "jackd", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p",
                  "256", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once a client can open.
        const bool up = wait_until(
            [this] {
                jack_client_t* c = open_test_client(name_, "probe-" + std::to_string(getpid()));
                if (c) jack_client_close(c);
                return c != nullptr || waitpid(pid_, nullptr, WNOHANG) == pid_;
            },
            std::chrono::seconds(10));
        jack_client_t* c =
            up ? open_test_client(name_, "probe-" + std::to_string(getpid())) : nullptr;
        if (!c) {
            failure_ = "the dummy JACK server did not start: " + read_text(log);
            stop();
            return;
        }
        jack_client_close(c);
    }
    ~jack_test_server() { stop(); }
    jack_test_server(const jack_test_server&) = delete;
    jack_test_server& operator=(const jack_test_server&) = delete;

    // Empty when the server is ready; else why there is none, which fails the test.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    // Stops a server started here, and waits for it to end.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                        std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

  private:
    std::string name_;
    std::string failure_;
    pid_t pid_ = -1;
};

// One MIDI event as the receiver got it.
struct received_event {
    uint64_t frame;
    std::vector<uint8_t> bytes;
};

// A client with one MIDI input port, `in`, that records every event with its frame. The process
// callback writes into room set aside at the start and publishes a count, so it takes no lock.
class jack_receiver {
  public:
    explicit jack_receiver(const std::string& server)
        : client_name_("receiver-" + std::to_string(getpid()) + "-" + std::to_string(next_id())) {
        frames_.resize(event_room);
        starts_.resize(event_room + 1);
        bytes_.resize(byte_room);
        client_ = open_test_client(server, client_name_);
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, on_process, this);
        jack_set_xrun_callback(
            client_,
            [](void* arg) {
                auto& r = *static_cast<jack_receiver*>(arg);
                const std::lock_guard<std::mutex> hold(r.xrun_lock_);
                r.xrun_frames_.push_back(jack_frame_time(r.client_));
                r.zero_stale_ = true; // the driver may have started its clock anew
                return 0;
            },
            this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~jack_receiver() {
        if (client_) jack_client_close(client_);
    }
    jack_receiver(const jack_receiver&) = delete;
    jack_receiver& operator=(const jack_receiver&) = delete;

    bool ready() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    std::string port_name() const { return client_name_ + ":in"; }
    uint32_t sample_rate() const { return jack_get_sample_rate(client_); }
    uint32_t period_frames() const { return jack_get_buffer_size(client_); }
    size_t count() const { return count_.load(std::memory_order_acquire); }
    uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }
    // The time on JACK's clock, in microseconds, of frame 0: of all the cycles seen since the
    // last xrun, the one whose callback ran soonest after its first frame gives it (a callback
    // is never early).
    double frame_zero_us() const { return frame_zero_us_.load(); }
    bool overflowed() const { return overflow_.load(); }
    // The server's xruns from frame `from` to frame `to` (after one, the dummy driver starts
    // its frame clock anew).
    int xruns_between(uint64_t from, uint64_t to) {
        const std::lock_guard<std::mutex> hold(xrun_lock_);
        return static_cast<int>(std::count_if(xrun_frames_.begin(), xrun_frames_.end(),
                                              [&](uint64_t f) { return f >= from && f <= to; }));
    }
    // Forgets what was received, between runs; only while nothing is being sent.
    void clear() { count_.store(0, std::memory_order_release); }
    std::vector<received_event> events() const {
        const size_t n = count();
        std::vector<received_event> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back({frames_[i], std::vector<uint8_t>(bytes_.begin() + starts_[i],
                                                            bytes_.begin() + starts_[i + 1])});
        return out;
    }
    // Everything received, once nothing more has come for a while.
    std::vector<received_event> settled() const {
        size_t seen = count();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (count() == seen) return events();
            seen = count();
        }
    }

  private:
    static constexpr size_t event_room = 1 << 16;
    static constexpr size_t byte_room = 1 << 20;
    static int next_id() {
        static int id = 0;
        return ++id;
    }
    static int on_process(jack_nframes_t frames, void* arg) {
        const jack_time_t now_us = jack_get_time();
        auto& r = *static_cast<jack_receiver*>(arg);
        void* buffer = jack_port_get_buffer(r.port_, frames);
        const uint64_t first = jack_last_frame_time(r.client_);
        const double zero_us = static_cast<double>(now_us) -
                               static_cast<double>(first) * 1e6 / jack_get_sample_rate(r.client_);
        if (r.cycles_ == 0 || r.zero_stale_.exchange(false) || zero_us < r.frame_zero_us_)
            r.frame_zero_us_ = zero_us;
        r.cycles_.fetch_add(1, std::memory_order_release);
        const uint32_t n = jack_midi_get_event_count(buffer);
        size_t count = r.count_.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            const size_t start = r.starts_[count];
            if (count + 1 >= event_room || start + event.size > byte_room) {
                r.overflow_ = true;
                break;
            }
            std::memcpy(r.bytes_.data() + start, event.buffer, event.size);
            r.frames_[count] = first + event.time;
            r.starts_[count + 1] = start + event.size;
            ++count;
        }
        r.count_.store(count, std::memory_order_release);
        return 0;
    }

    std::string client_name_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<uint64_t> frames_;
    std::vector<size_t> starts_;
    std::vector<uint8_t> bytes_;
    std::atomic<size_t> count_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<double> frame_zero_us_{0};
    std::atomic<bool> zero_stale_{false};
    std::atomic<bool> overflow_{false};
    std::mutex xrun_lock_; // the xrun callback runs on a thread of libjack's, not the process's
    std::vector<uint64_t> xrun_frames_;
};

// The full names of the server's ports whose names match `pattern` (a regular expression, as
// jack_get_ports takes it), seen through `client`.
inline std::vector<std::string> jack_port_names(jack_client_t* client, const std::string& pattern,
                                                unsigned long flags = 0) {
    std::vector<std::string> names;
    const char** found = jack_get_ports(client, pattern.c_str(), nullptr, flags);
    for (size_t i = 0; found && found[i]; ++i) names.push_back(found[i]);
    jack_free(found);
    return names;
}
