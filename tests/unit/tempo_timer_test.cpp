// The tempo timer on the emulated PC: the divisor table measured over a simulated minute, the
// chain count, removal, the mended out-of-range tempos, and the clock services.
#include "host/line/null_backend.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/dos.h"
#include "pc/tempo_speed.h"
#include "pc/tempo_timer.h"
#include "pc/timer_count.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include <gtest/gtest.h>

namespace {

void start_machine(uint32_t rtc_seconds = 12 * 3600) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.rtc_start_seconds = rtc_seconds;
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    machine_start(wiring);
    reset_program_globals();
}

constexpr machine_time minute_units = 60 * units_per_second;

struct TempoTimer : testing::Test {
    void SetUp() override { start_machine(); }
    void TearDown() override {
        machine_shutdown();
        reset_program_globals();
    }
};

TEST_F(TempoTimer, DivisorTableOverASimulatedMinute) {
    const struct {
        int16_t bpm, time_base;
        uint16_t divisor, chain;
        double interrupts_per_s, chained_per_s;
    } rows[] = {
        {60, 48, 24857, 2, 48.00, 24.00},    {120, 48, 12428, 5, 96.01, 19.20},
        {60, 120, 9943, 6, 120.00, 20.00},   {120, 96, 6214, 10, 192.02, 19.20},
        {120, 120, 4971, 13, 240.03, 18.46}, {240, 120, 2485, 26, 480.15, 18.47},
        {60, 19, 62799, 1, 19.00, 19.00},    {1093, 1, 65499, 1, 18.22, 18.22},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bpm << " bpm, time base " << row.time_base);
        start_machine();
        effective_time_base = row.time_base;
        install_timer();
        set_tempo_timer(row.bpm);
        EXPECT_EQ(tempo_bpm, row.bpm);
        EXPECT_EQ(timer_divisor, row.divisor);
        EXPECT_EQ(chain_reload, row.chain);
        const uint32_t ticks_before = bios_tick_count();
        const uint64_t eoi_before = pic_eoi_count();
        pending_ticks = 0;
        machine_wait_until(machine_now() + minute_units);
        const int interrupts = pending_ticks;
        const int chained = static_cast<int>(bios_tick_count() - ticks_before);
        // Within the table's rounding (0.005 per second) and one period cut by the minute's end.
        EXPECT_NEAR(interrupts, row.interrupts_per_s * 60, 1.3);
        EXPECT_NEAR(chained, row.chained_per_s * 60, 1.3);
        EXPECT_EQ(pic_eoi_count() - eoi_before, static_cast<uint64_t>(interrupts))
            << "every interrupt acknowledged exactly once";
        remove_timer();
        machine_shutdown();
    }
}

TEST_F(TempoTimer, InstallStartsAt60BpmAndChainsToTheBiosClock) {
    install_timer();
    EXPECT_EQ(saved_timer_vector, bios_clock_handler);
    EXPECT_EQ(dos_get_vector(8), timer_isr);
    EXPECT_EQ(tempo_bpm, 60);
    EXPECT_EQ(timer_divisor, 24857);
    machine_wait_until(machine_now() + units_per_second);
    EXPECT_EQ(pending_ticks, 48);
    EXPECT_EQ(ui_ticks, 24);
}

TEST_F(TempoTimer, TempoChangeRestartsTheChainCount) {
    effective_time_base = 120;
    install_timer();
    set_tempo_timer(120); // chain 13
    for (int i = 0; i < 12; ++i) cpu_relax();
    ASSERT_EQ(pending_ticks, 12);
    ASSERT_EQ(chain_countdown, 1); // one interrupt from chaining
    ASSERT_EQ(ui_ticks, 0);
    set_tempo_timer(240); // chain 26, counted afresh
    EXPECT_EQ(chain_countdown, 26);
    for (int i = 0; i < 25; ++i) cpu_relax();
    EXPECT_EQ(ui_ticks, 0);
    cpu_relax();
    EXPECT_EQ(ui_ticks, 1);
}

TEST_F(TempoTimer, SetTempoRunsTheNewDivisorFromTheNextInterrupt) {
    install_timer();
    cpu_relax();
    const machine_time last = machine_now();
    set_tempo_timer(120); // 12428 clocks from the moment of the write
    cpu_relax();
    EXPECT_EQ(machine_now() - last, 12428 * units_per_timer_clock);
    cpu_relax();
    EXPECT_EQ(machine_now() - last, 2 * 12428 * units_per_timer_clock);
}

TEST_F(TempoTimer, RemovalLeavesCount65535AndTheBiosHandler) {
    install_timer();
    machine_wait_until(machine_now() + units_per_second);
    cpu_relax(); // on an interrupt's deadline, a whole clock
    remove_timer();
    EXPECT_EQ(dos_get_vector(8), bios_clock_handler);
    const machine_time removed = machine_now();
    EXPECT_EQ(machine_next_deadline() - removed, 65535 * units_per_timer_clock);
    const uint32_t ticks = bios_tick_count();
    const int16_t pending = pending_ticks;
    cpu_relax();
    cpu_relax();
    EXPECT_EQ(machine_now() - removed, 2 * 65535 * units_per_timer_clock);
    EXPECT_EQ(bios_tick_count() - ticks, 2u);
    EXPECT_EQ(pending_ticks, pending); // the program's handler is out
}

TEST_F(TempoTimer, OutOfRangeTemposAreLimitedNotDividedByZero) {
    const struct {
        int16_t bpm, time_base;
        uint16_t divisor, chain;
    } rows[] = {
        {0, 48, 65535, 1},      // bpm taken as 1
        {-5, 48, 65535, 1},     // negative bpm taken as 1
        {60, 0, 65535, 1},      // time base taken as 1
        {60, -96, 65535, 1},    // negative time base taken as 1
        {9, 120, 65535, 1},     // 66287 does not fit 16 bits
        {10, 120, 59659, 1},    // fits
        {18, 60, 65535, 1},     // 1080 beats x time base: below the slowest rate
        {32767, 120, 18, 3640}, // the fastest tempo a signed 16-bit value holds
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bpm << " bpm, time base " << row.time_base);
        start_machine();
        effective_time_base = row.time_base;
        install_timer();
        set_tempo_timer(row.bpm);
        EXPECT_EQ(tempo_bpm, row.bpm) << "recorded as given";
        EXPECT_EQ(timer_divisor, row.divisor);
        EXPECT_EQ(chain_reload, row.chain);
        EXPECT_EQ(chain_countdown, row.chain);
        const machine_time from = machine_now();
        cpu_relax();
        EXPECT_EQ(machine_now() - from, row.divisor * units_per_timer_clock);
        remove_timer();
        machine_shutdown();
    }
}

// The listener's slow speeds beyond the timer's slowest rate take several interrupts a tick,
// each of a count that fits, so the tick comes as late as asked; the song's own pace keeps its
// one interrupt at the slowest count.
TEST_F(TempoTimer, ASlowSpeedBeyondTheSlowestRateTakesSeveralInterruptsATick) {
    const struct {
        int16_t bpm, time_base, speed_per_mille;
        uint16_t interrupts;
    } rows[] = {
        {60, 48, 1000, 1}, // 24857 clocks a tick
        {60, 48, 250, 2},  // 99431: two of 49715
        {9, 120, 1000, 1}, // 66287 at the song's own pace: the slowest count, as ever
        {9, 120, 500, 3},  // 132575: three of 44191
        {1, 18, 250, 243}, // 15909083
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bpm << " bpm, time base " << row.time_base << ", "
                                        << row.speed_per_mille << " per mille");
        const int64_t wanted =
            int64_t{71590875} * 1000 / (row.bpm * row.time_base * row.speed_per_mille);
        const tick_period p = tick_period_for(row.bpm, row.time_base, row.speed_per_mille);
        EXPECT_EQ(p.interrupts, row.interrupts);
        if (row.speed_per_mille != 1000 || wanted <= 65535) {
            EXPECT_LE(wanted - int64_t{p.count} * p.interrupts, int64_t{p.interrupts});
            EXPECT_GE(wanted - int64_t{p.count} * p.interrupts, 0);
        }
        // The handler counts a tick once every `interrupts` of them.
        start_machine();
        effective_time_base = row.time_base;
        speed_per_mille = row.speed_per_mille;
        install_timer();
        set_tempo_timer(row.bpm);
        pending_ticks = 0;
        for (int n = 1; n <= 2 * p.interrupts; ++n) {
            cpu_relax();
            EXPECT_EQ(pending_ticks, n / p.interrupts) << n;
        }
        remove_timer();
        machine_shutdown();
    }
}

// A foreground held up for minutes (a stopped process) must not wrap the count negative,
// which would freeze the song until it had counted back up.
TEST_F(TempoTimer, PendingTicksStopAtTheirLargestValue) {
    install_timer();
    for (const int16_t before : {int16_t(32766), int16_t(32767)}) {
        pending_ticks = before;
        cpu_relax();
        EXPECT_EQ(pending_ticks, 32767) << before;
    }
}

TEST_F(TempoTimer, UiTicksWrapFrom255To0) {
    effective_time_base = 19;
    install_timer();
    set_tempo_timer(60); // chain 1: every interrupt is passed on
    ui_ticks = 255;
    cpu_relax();
    EXPECT_EQ(ui_ticks, 0);
}

TEST(BcdValue, DecodesTwoDigitsWithoutValidating) {
    const struct {
        uint8_t b, value;
    } cases[] = {{0x00, 0},  {0x09, 9},  {0x10, 10},  {0x23, 23}, {0x59, 59},
                 {0x99, 99}, {0x5A, 60}, {0xFF, 165}, {0x0F, 15}};
    for (const auto& c : cases) EXPECT_EQ(bcd_value(c.b), c.value) << int(c.b);
}

TEST(RtcSeconds, ReadsSecondsSinceMidnight) {
    start_machine(23 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(rtc_seconds(), 86399u);
    machine_wait_until(units_per_second);
    EXPECT_EQ(rtc_seconds(), 0u); // midnight: an end time below the start time
    machine_shutdown();
    start_machine(19 * 3600 + 7);
    EXPECT_EQ(rtc_seconds(), 68407u); // beyond 16 bits
    machine_shutdown();
}

TEST(SyncDosClock, SetsTheDosTimeFromTheRealTimeClock) {
    start_machine(12 * 3600 + 34 * 60 + 26);
    effective_time_base = 48;
    // A play at 60 bpm and time base 48 runs the DOS time of day fast: 24 ticks a second.
    install_timer();
    machine_wait_until(30 * units_per_second);
    remove_timer();
    const dos_time_of_day fast = dos_get_time();
    // 720 ticks of 1/18.2 s: 39.5 s of DOS time in 30 s of play, 12:35:05 for 12:34:56.
    EXPECT_EQ(fast.minute, 35);
    EXPECT_EQ(fast.second, 5);
    sync_dos_clock();
    const dos_time_of_day time = dos_get_time();
    EXPECT_EQ(time.hour, 12);
    EXPECT_EQ(time.minute, 34);
    EXPECT_EQ(time.second, 56);
    EXPECT_EQ(time.hundredths, 0);
    machine_shutdown();
}

} // namespace
