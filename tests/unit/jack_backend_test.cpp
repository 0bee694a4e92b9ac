// The JACK backend in-process: the frame clock alone (the lower envelope of the callbacks'
// times, a late message, a wrap of JACK's frame count), and the backend through its record
// against a dummy server and a receiver: the latency it holds and a close that waits until its
// last messages are written.
#include "host/line/jack_module.h"
#include "host/line/jack_schedule.h"
#include "host/process/real_clock.h"
#include "jack_server.h"
#include "machine/machine.h"
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(JackFrameClock, FollowsTheEarliestCallbacksNotTheAverage) {
    // 48 kHz, 256 frames a cycle; callbacks late by 0 to 900 us, on time now and then.
    constexpr uint32_t rate = 48000, frames = 256;
    const struct {
        const char* what;
        uint32_t first_frame; // of the first cycle
    } cases[] = {{"from frame 0", 0}, {"across the wrap of JACK's count", 0xFFFFFF00u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jack_frame_clock clock;
        const uint64_t zero_us = 1'000'000'000; // JACK's clock at the first cycle's first frame
        uint64_t cycle_us = 0;
        for (uint32_t k = 0; k < 300; ++k) {
            cycle_us = zero_us + uint64_t{k} * frames * 1'000'000 / rate;
            const uint64_t late_us = k % 7 == 3 ? 0 : 100 + (k * 37) % 800;
            clock.cycle(c.first_frame + k * frames, cycle_us + late_us, rate);
        }
        // Frame 299 * 256 is this cycle's first: a time there is offset 0, a frame later 1.
        const uint64_t cycle_ns = (zero_us * 1000) + uint64_t{299} * frames * 1'000'000'000 / rate;
        const uint64_t frame_ns = 1'000'000'000 / rate;
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns, 0), 0);
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns + frame_ns, 0), 1);
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns + 100 * frame_ns + frame_ns / 3, 0), 100);
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns + 100 * frame_ns + 2 * frame_ns / 3, 0), 101);
        // Two periods of latency: the time of this cycle's start goes two cycles on; a time two
        // periods and a frame ago goes at once (late), at offset 0 of this cycle.
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns, 2 * frames), 512);
        EXPECT_EQ(clock.frames_into_cycle(cycle_ns - (2 * frames + 1) * frame_ns, 2 * frames), -1);
    }
}

TEST(JackFrameClock, AClockThatJumpsIsLearntAnew) {
    // The driver's clock falls 3 ms behind the host's at cycle 201: after an xrun it says so,
    // and that cycle already gives the new clock; without one, the first block of cycles all
    // behind takes the jump when it ends (blocks of 64 cycles: the one from cycle 256).
    constexpr uint32_t rate = 48000, frames = 256;
    const uint64_t frame_ns = 1'000'000'000 / rate;
    for (const bool xrun : {true, false}) {
        SCOPED_TRACE(xrun ? "an xrun" : "no xrun");
        jack_frame_clock clock;
        uint64_t cycle_us = 0; // when the current cycle's first frame was due
        uint32_t k = 0;
        const auto run_to = [&](uint32_t last, uint64_t behind_us) {
            for (; k <= last; ++k) {
                cycle_us = 1'000'000 + uint64_t{k} * frames * 1'000'000 / rate + behind_us;
                // Every third callback on time, the others late.
                clock.cycle(k * frames, cycle_us + (k % 3 == 0 ? 0 : 250), rate, xrun && k == 201);
            }
        };
        run_to(200, 0);
        run_to(xrun ? 201 : 319, 3000);
        EXPECT_EQ(clock.frames_into_cycle(cycle_us * 1000, 0), 0);
        EXPECT_EQ(clock.frames_into_cycle(cycle_us * 1000 + 10 * frame_ns, 0), 10);
    }
}

TEST(JackFrameClock, ByteTimesOfEachFrameOfTheLine) {
    EXPECT_EQ(frame_half_bits(8, false, 1), 20u); // 8N1: ten bits
    EXPECT_EQ(frame_half_bits(7, true, 2), 22u);  // 7E2: eleven
    EXPECT_EQ(frame_half_bits(5, false, 2), 15u); // 5N2: one and a half stop bits
}

// The backend opened on a server, connected to a receiver of our own, as a player opens it: a
// machine powered on in real time, and the port opened a while later, once a song has loaded,
// with the power-on report replayed at its time. The test hands the bytes over as the UART does,
// its time the host's clock less the machine's base.
class JackBackend : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.failure().empty()) << server.failure();
        setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
        receiver = std::make_unique<jack_receiver>(server.name());
        ASSERT_TRUE(receiver->ready());
        machine_wiring wiring;
        wiring.clock = {real_clock_now, real_clock_sleep_until, real_local_seconds};
        machine_start(wiring);
        base = machine_clock_base();
        // The song loads: the port opens late.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string error;
        ASSERT_TRUE(open_jack_backend(receiver->port_name(), {"COM1", "VARNOLO_COM1"}, false,
                                      backend, error))
            << error;
        serial_line line;
        line.baud = 2400;
        backend.settings(backend.self, line, 0); // the power-on report, replayed
        line.baud = 38400;
        line.dtr = line.rts = true;
        backend.settings(backend.self, line, now());
        // Enough cycles for the port to know JACK's frame clock.
        const uint64_t from = receiver->cycles();
        ASSERT_TRUE(
            wait_until([&] { return receiver->cycles() >= from + 200; }, std::chrono::seconds(10)));
    }
    void TearDown() override {
        if (backend.close) backend.close(backend.self, now());
        machine_shutdown();
    }
    machine_time now() const { return real_clock_now() - base; }
    // Sends a note on as the UART would, its first byte starting now; the time on the host's
    // clock at which its last byte has fully arrived.
    machine_time send_note(uint8_t note) {
        const machine_time byte_units = units_per_second * 10 / 38400;
        const machine_time start = now();
        const uint8_t bytes[] = {0x90, note, 100};
        for (int i = 0; i < 3; ++i) backend.byte(backend.self, bytes[i], start + i * byte_units);
        return base + start + 3 * byte_units;
    }

    jack_test_server server;
    std::unique_ptr<jack_receiver> receiver;
    serial_backend backend{};
    machine_time base = 0;
};

// The host's clock (in machine units) as JACK's, in microseconds: read between two readings.
double jack_us_of(machine_time host) {
    const machine_time before = real_clock_now();
    const double jack_us = static_cast<double>(jack_get_time());
    const machine_time after = real_clock_now();
    const double mid_us = static_cast<double>((before + after) / 2) * 1e6 / units_per_second;
    return jack_us - mid_us + static_cast<double>(host) * 1e6 / units_per_second;
}

TEST_F(JackBackend, EachMessagePlaysTwoPeriodsAfterItsLastByteHasArrived) {
    // An xrun while the notes go restarts the dummy driver's clock, after which neither the port
    // nor the receiver knows the frames' times for a while: such a round is sent again, up to
    // five rounds; the last one is judged if all had one.
    const double rate = receiver->sample_rate(), period = receiver->period_frames();
    std::vector<double> latency; // in frames
    for (int round = 1; round <= 5; ++round) {
        receiver->clear();
        std::vector<double> ends_us;
        for (int i = 0; i < 60; ++i) {
            ends_us.push_back(jack_us_of(send_note(static_cast<uint8_t>(40 + i))));
            // Uneven gaps, so the messages fall at every place of a cycle.
            std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 1733) % 7000));
        }
        ASSERT_TRUE(wait_until([&] { return receiver->count() >= ends_us.size(); },
                               std::chrono::seconds(10)));
        const std::vector<received_event> got = receiver->events();
        ASSERT_EQ(got.size(), ends_us.size());
        latency.clear();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, (std::vector<uint8_t>{0x90, uint8_t(40 + i), 100}));
            const double played_us =
                receiver->frame_zero_us() + static_cast<double>(got[i].frame) * 1e6 / rate;
            latency.push_back((played_us - ends_us[i]) * rate / 1e6);
        }
        std::sort(latency.begin(), latency.end());
        const int xruns =
            receiver->xruns_between(got.front().frame - 2 * uint64_t(period), got.back().frame);
        std::printf("latency at %.0f Hz, %.0f frames a period: min %.1f, median %.1f, max %.1f "
                    "frames (median %.2f ms); %d xruns\n",
                    rate, period, latency.front(), latency[latency.size() / 2], latency.back(),
                    latency[latency.size() / 2] * 1000 / rate, xruns);
        if (xruns == 0) break;
        ASSERT_TRUE(wait_until(
            [&, from = receiver->cycles()] {
                return receiver->cycles() >= from + 200; // the clocks learnt anew
            },
            std::chrono::seconds(10)));
    }
    const double median = latency[latency.size() / 2];
    // The receiver knows its frames' times only as the player does, from when its callbacks
    // ran; it runs after the player in each cycle, so it reads the latency a few frames long.
    EXPECT_GE(median, 2 * period - 2);
    EXPECT_LE(median, 2 * period + 8);
    EXPECT_LE(latency.back() - latency.front(), 6) << "the latency is not constant";
}

TEST_F(JackBackend, TheCloseReturnsOnceTheLastMessagesAreWritten) {
    for (uint8_t n = 0; n < 48; ++n) send_note(n);
    backend.close(backend.self, now());
    backend = serial_backend{};
    // No wait here: the close waited until the cycle that wrote them had ended.
    EXPECT_EQ(receiver->count(), 48u);
}

} // namespace
