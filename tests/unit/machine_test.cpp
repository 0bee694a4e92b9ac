// The emulated PC's core: the timer schedule, interrupt delivery at safe points, the interrupt
// controller's acknowledgements, the BIOS clock and tick count, the DOS time of day, the
// real-time clock, port dispatch, and a loose check of real time.
#include "host/line/null_backend.h"
#include "host/process/real_clock.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/ports.h"
#include "machine_reports.h"
#include "serial_recorder.h"
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr machine_time clock_units = units_per_timer_clock;

machine_wiring virtual_wiring(uint32_t rtc_seconds = 12 * 3600) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.rtc_start_seconds = rtc_seconds;
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    return wiring;
}

// A handler that records the machine's time at each interrupt and acknowledges it.
std::vector<machine_time> seen;
bool acknowledge = true;
void recording_handler() {
    seen.push_back(machine_now());
    if (acknowledge) outportb(0x20, 0x20);
}

void program_count(uint16_t count) {
    outportb(0x43, 0x34);
    outportb(0x40, static_cast<uint8_t>(count));
    outportb(0x40, static_cast<uint8_t>(count >> 8));
}

struct Machine : testing::Test {
    void SetUp() override {
        machine_start(virtual_wiring());
        seen.clear();
        acknowledge = true;
    }
    void TearDown() override { machine_shutdown(); }
    // Installs the recording handler and a new count, from a whole timer clock.
    void record_at(uint16_t count) {
        dos_set_vector(8, recording_handler);
        program_count(count);
    }
};

TEST_F(Machine, PowersOnWithTheBiosClockAtCount65536) {
    EXPECT_EQ(machine_now(), 0u);
    EXPECT_EQ(dos_get_vector(8), bios_clock_handler);
    EXPECT_EQ(machine_next_deadline(), 65536 * clock_units);
    const uint32_t start_ticks = bios_tick_count();
    machine_wait_until(3600 * units_per_second);
    // 3600 s x 1 193 181.25 Hz / 65536 = 65543.4 interrupts, each acknowledged once.
    EXPECT_EQ(bios_tick_count() - start_ticks, 65543u);
    EXPECT_EQ(pic_eoi_count(), 65543u);
    EXPECT_EQ(machine_now(), 3600 * units_per_second);
}

TEST_F(Machine, StartingAgainResetsEveryDeviceAndTime) {
    record_at(100);
    machine_wait_until(units_per_second);
    ASSERT_FALSE(seen.empty());
    disable();
    machine_start(virtual_wiring(23 * 3600));
    EXPECT_EQ(machine_now(), 0u);
    EXPECT_EQ(pic_eoi_count(), 0u);
    EXPECT_EQ(dos_get_vector(8), bios_clock_handler);
    EXPECT_EQ(machine_next_deadline(), 65536 * clock_units);
    EXPECT_EQ(dos_get_time().hour, 23);
    const size_t before = seen.size();
    machine_wait_until(units_per_second); // interrupts are allowed again after power-on
    EXPECT_EQ(seen.size(), before);
    EXPECT_EQ(pic_eoi_count(), 18u);
}

TEST_F(Machine, DeadlinesFallOnWholeClocksWithoutDrift) {
    machine_wait_until(1000 * clock_units + 7); // between two clock edges
    record_at(1193);
    const machine_time start = 1001 * clock_units; // the next edge after the write
    machine_wait_until(start + 10000 * 1193 * clock_units);
    ASSERT_EQ(seen.size(), 10000u);
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], start + (i + 1) * 1193 * clock_units) << "interrupt " << i;
}

// Reprogramming from inside the handler, as a tempo handler does, keeps the schedule.
void reprogramming_handler() {
    seen.push_back(machine_now());
    program_count(500);
    outportb(0x20, 0x20);
}

TEST_F(Machine, HandlerReprogrammingDoesNotShiftTheSchedule) {
    dos_set_vector(8, reprogramming_handler);
    program_count(500);
    machine_wait_until(units_per_second);
    ASSERT_GT(seen.size(), 2000u);
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], (i + 1) * 500 * clock_units) << "interrupt " << i;
}

TEST_F(Machine, BlockedInterruptsAreHeldOffAndDeliveredAfterEnable) {
    record_at(1000);
    disable();
    machine_wait_until(10 * 1000 * clock_units + 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(inportb(0x20) & 1, 1); // IRQ0 requested
    enable();
    ASSERT_EQ(seen.size(), 10u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (i + 1) * 1000 * clock_units);
    EXPECT_EQ(machine_now(), 10 * 1000 * clock_units + 1);
    EXPECT_EQ(pic_eoi_count(), 10u);
}

TEST_F(Machine, AnInterruptWaitsForTheEndOfTheOneInService) {
    acknowledge = false;
    record_at(1000);
    machine_wait_until(5 * 1000 * clock_units);
    EXPECT_EQ(seen.size(), 1u); // the rest wait for an end of interrupt
    acknowledge = true;
    outportb(0x20, 0x20);
    EXPECT_EQ(seen.size(), 5u); // none lost
    EXPECT_EQ(seen.back(), 5 * 1000 * clock_units);
}

TEST_F(Machine, MaskedTimerInterruptsWaitForTheMaskToOpen) {
    record_at(1000);
    outportb(0x21, inportb(0x21) | 1);
    machine_wait_until(3 * 1000 * clock_units);
    EXPECT_TRUE(seen.empty());
    outportb(0x21, inportb(0x21) & ~1);
    EXPECT_EQ(seen.size(), 3u);
}

// A handler's STI lets no other interrupt in before its IRET.
void waiting_handler() {
    seen.push_back(machine_now());
    outportb(0x20, 0x20);
    enable();
    if (seen.size() == 1) machine_wait_until(machine_now() + 3 * 1000 * clock_units);
}

TEST_F(Machine, InterruptsDoNotNest) {
    dos_set_vector(8, waiting_handler);
    program_count(1000);
    machine_wait_until(1000 * clock_units);
    ASSERT_EQ(seen.size(), 4u); // the three that fell due in the first handler came after it
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], (i + 1) * 1000 * clock_units);
}

void enabling_handler() {
    enable();
}

TEST_F(Machine, CallingAHandlerRestoresTheFlagsPushed) {
    record_at(1000);
    disable();
    call_interrupt_handler(enabling_handler);
    machine_wait_until(2 * 1000 * clock_units);
    EXPECT_TRUE(seen.empty()); // IF is clear again after the handler's IRET
    enable();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Machine, CpuRelaxWaitsForTheNextDeadline) {
    record_at(2000);
    cpu_relax();
    EXPECT_EQ(machine_now(), 2000 * clock_units);
    EXPECT_EQ(seen.size(), 1u);
    cpu_relax();
    EXPECT_EQ(machine_now(), 4000 * clock_units);
    disable();
    cpu_relax(); // time still moves while interrupts are held off
    EXPECT_GT(machine_now(), 4000 * clock_units);
    enable();
}

TEST_F(Machine, TimerHaltsBetweenControlWordAndCount) {
    record_at(1000);
    outportb(0x43, 0x34);
    outportb(0x40, 0xE8);
    machine_wait_until(5000 * clock_units);
    EXPECT_TRUE(seen.empty());
    outportb(0x40, 0x03); // 1000 from now
    machine_wait_until(6000 * clock_units);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 6000 * clock_units);
}

TEST_F(Machine, CounterLatchReadsTheClocksLeft) {
    program_count(1000);
    machine_wait_until(250 * clock_units);
    outportb(0x43, 0x00); // latch channel 0
    machine_wait_until(300 * clock_units);
    const uint16_t low = inportb(0x40);
    const uint16_t count = static_cast<uint16_t>(low | inportb(0x40) << 8);
    EXPECT_EQ(count, 750);
}

TEST_F(Machine, TheGateStandsTheCountAndItsRisingEdgeStartsAFullPeriod) {
    record_at(1000); // from clock 0: interrupts at 1000, 2000, ...
    machine_wait_until(2500 * clock_units);
    ASSERT_EQ(seen.size(), 2u);
    const uint32_t ticks = bios_tick_count();
    machine_set_timer_gate(false);
    // The count stands: no interrupt, while the machine's clock goes on.
    machine_wait_until(100000 * clock_units + 7);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(bios_tick_count(), ticks);
    EXPECT_EQ(machine_now(), 100000 * clock_units + 7);
    outportb(0x43, 0x00); // a latch reads the count where it stood: 500 clocks left
    const uint16_t low = inportb(0x40);
    EXPECT_EQ(static_cast<uint16_t>(low | inportb(0x40) << 8), 500);
    // The rising edge: a full period from the next clock edge, then the period as before.
    machine_set_timer_gate(true);
    machine_wait_until(103000 * clock_units);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], 101001 * clock_units);
    EXPECT_EQ(seen[3], 102001 * clock_units);
    // A count written while the gate is low waits for the edge too.
    machine_set_timer_gate(false);
    program_count(200);
    machine_wait_until(110000 * clock_units);
    EXPECT_EQ(seen.size(), 4u);
    machine_set_timer_gate(true);
    machine_wait_until(110200 * clock_units);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back(), 110200 * clock_units);
}

TEST(MachineRestart, KeepsTheClockAndTheBackendsAndPowersTheDevicesOnAgain) {
    serial_recorder com1, com2;
    start_recorded_machine(com1, com2);
    ASSERT_EQ(com1.lines.size(), 1u); // the BIOS's settings at power-on
    dos_set_vector(8, recording_handler);
    program_count(100);
    // The port opened at 38400 bit/s and two bytes written; the run then ends with the second
    // waiting for the line.
    outportb(0x3FB, 0x80);
    outportb(0x3F9, 0x00);
    outportb(0x3F8, 0x03);
    outportb(0x3FB, 0x03);
    outportb(0x3FC, 0x03);
    machine_wait_until(units_per_second);
    outportb(0x3F8, 0x90);
    outportb(0x3F8, 0x3C);
    machine_time free_units = 0;
    EXPECT_FALSE(machine_line_idle(0, &free_units));
    EXPECT_GT(free_units, units_per_second);
    const machine_time before = machine_now();
    machine_restart();
    // The clock goes on; the bytes were handed over and the line stays busy until they have left.
    EXPECT_EQ(machine_now(), before);
    ASSERT_EQ(com1.sent.size(), 2u);
    EXPECT_TRUE(machine_line_idle(0, nullptr));
    EXPECT_EQ(com1.closes, 0);
    const size_t reports = com1.lines.size();
    // The BIOS's clock handler at its count again, a period from the next clock edge.
    EXPECT_EQ(dos_get_vector(8), bios_clock_handler);
    EXPECT_EQ(machine_next_deadline(),
              (before + clock_units - 1) / clock_units * clock_units + 65536 * clock_units);
    // The UART is at the BIOS's 2400 bit/s again, told to nobody; the next run's open is.
    machine_wait_until(2 * units_per_second);
    EXPECT_EQ(com1.lines.size(), reports);
    EXPECT_FALSE(machine_port_open(nullptr));
    outportb(0x3FB, 0x80);
    outportb(0x3F9, 0x00);
    outportb(0x3F8, 0x03);
    outportb(0x3FB, 0x03);
    outportb(0x3F8, 0x91); // written right away: it waits for the line
    machine_wait_until(3 * units_per_second);
    ASSERT_EQ(com1.sent.size(), 3u);
    EXPECT_GE(com1.sent[2].start, free_units > 2 * units_per_second ? free_units : 0);
    EXPECT_EQ(com1.lines.size(), reports + 1);
    EXPECT_EQ(com1.lines.back().baud, 38400u);
    machine_shutdown();
    EXPECT_EQ(com1.closes, 1);
}

TEST_F(Machine, PortsThatLeadNowhereReadAllOnes) {
    EXPECT_EQ(inportb(0x300), 0xFF);
    outportb(0x300, 0x12); // ignored
    outportb(0x21, 0x5A);
    EXPECT_EQ(inportb(0x21), 0x5A);
}

TEST(Bios, RealTimeClockIsPackedBcdAndRollsOverAtMidnight) {
    machine_start(virtual_wiring(23 * 3600 + 59 * 60 + 58));
    rtc_reading clock = bios_read_rtc();
    EXPECT_EQ(clock.hours, 0x23);
    EXPECT_EQ(clock.minutes, 0x59);
    EXPECT_EQ(clock.seconds, 0x58);
    machine_wait_until(3 * units_per_second);
    clock = bios_read_rtc();
    EXPECT_EQ(clock.hours, 0x00);
    EXPECT_EQ(clock.minutes, 0x00);
    EXPECT_EQ(clock.seconds, 0x01);
    // The DOS time of day, kept by the tick count, has passed midnight too.
    const dos_time_of_day time = dos_get_time();
    EXPECT_EQ(time.hour, 0);
    EXPECT_EQ(time.minute, 0);
    EXPECT_LT(bios_tick_count(), 40u);
    machine_shutdown();
}

TEST(Bios, DosTimeOfDayKeepsWhatWasSet) {
    machine_start(virtual_wiring());
    struct case_t {
        uint8_t hour, minute, second, hundredths;
    };
    for (const case_t c : {case_t{12, 34, 56, 0}, case_t{0, 0, 0, 0}, case_t{23, 59, 59, 99},
                           case_t{7, 5, 3, 42}, case_t{19, 0, 1, 1}}) {
        dos_set_time(c.hour, c.minute, c.second, c.hundredths);
        const dos_time_of_day got = dos_get_time();
        EXPECT_EQ(got.hour, c.hour);
        EXPECT_EQ(got.minute, c.minute);
        EXPECT_EQ(got.second, c.second);
        EXPECT_EQ(got.hundredths, c.hundredths);
    }
    dos_set_time(24, 0, 0, 0); // refused: the time stays
    EXPECT_EQ(dos_get_time().hour, 19);
    // The time of day runs with the clock ticks: ten minutes later.
    dos_set_time(10, 0, 0, 0);
    machine_wait_until(machine_now() + 600 * units_per_second);
    // It moves a tick (about 55 ms) at a time.
    const dos_time_of_day later = dos_get_time();
    const int later_hundredths =
        ((later.hour * 60 + later.minute) * 60 + later.second) * 100 + later.hundredths;
    EXPECT_NEAR(later_hundredths, (10 * 3600 + 600) * 100, 6);
    machine_shutdown();
}

TEST(Bios, TickCountStartsFromTheRealTimeClock) {
    machine_start(virtual_wiring(12 * 3600));
    EXPECT_EQ(bios_tick_count(), 0x1800B0u / 2);
    const dos_time_of_day time = dos_get_time();
    EXPECT_EQ(time.hour, 12);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
    machine_shutdown();
}

// An exit asked for (by a stop signal) is reported where the program waits: at a key request,
// a wait for the transmitter or the clock; not at a port access, and not while interrupts are
// held off or a handler runs.
TEST(MachineReports, ARequestedExitIsReportedWhereTheProgramNextWaits) {
    machine_report_log reports;
    machine_wiring wiring = virtual_wiring();
    wiring.reporter = reports.reporter();
    machine_start(wiring);
    machine_request_stop(130);
    inportb(0x21);
    disable();
    cpu_relax();
    EXPECT_TRUE(reports.entries.empty());
    enable();
    EXPECT_TRUE(reports.entries.empty());
    try {
        cpu_relax();
        ADD_FAILURE() << "not reported";
    } catch (const run_ended& end) {
        EXPECT_EQ(end.event, machine_event::stop_requested);
        EXPECT_EQ(end.status, 130);
    }
    // Taken once: the host's exit path may wait again.
    cpu_relax();
    EXPECT_EQ(reports.entries.size(), 1u);
    machine_shutdown();
}

TEST(MachineReports, VirtualTimeReportsItsLimitOnce) {
    machine_report_log reports;
    machine_wiring wiring = virtual_wiring();
    wiring.reporter = reports.reporter();
    wiring.time_limit_units = 2 * units_per_second;
    machine_start(wiring);
    while (machine_now() < units_per_second) cpu_relax();
    EXPECT_TRUE(reports.entries.empty());
    EXPECT_THROW(
        {
            for (;;) cpu_relax();
        },
        run_ended);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].event, machine_event::time_limit);
    EXPECT_LE(machine_now(), 2 * units_per_second + 65536 * units_per_timer_clock);
    machine_shutdown();
}

TEST(MachineReports, TheProgramsOwnEndIsReportedAndNothingPrinted) {
    machine_report_log reports;
    machine_wiring wiring = virtual_wiring();
    wiring.reporter = reports.reporter();
    machine_start(wiring);
    testing::internal::CaptureStderr();
    try {
        dos_terminate(1);
    } catch (const run_ended& end) {
        EXPECT_EQ(end.event, machine_event::program_exit);
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    machine_shutdown();
}

// A handler that waits for the transmitter sees real time move, so the wait ends.
void polling_handler() {
    outportb(0x20, 0x20);
    if (!seen.empty()) return;
    const machine_time entered = machine_now();
    inportb(0x3FD); // nothing queued: no wait
    outportb(0x3F8, 0x42);
    outportb(0x3F8, 0x43); // the line is busy with the first: this one waits for it
    inportb(0x3FD);
    seen.push_back(machine_now() - entered);
}

TEST(RealTime, AWaitInsideAnInterruptHandlerEnds) {
    machine_wiring wiring = virtual_wiring();
    wiring.virtual_time = false;
    wiring.clock = {real_clock_now, real_clock_sleep_until, real_local_seconds};
    machine_start(wiring);
    seen.clear();
    dos_set_vector(8, polling_handler);
    program_count(11932); // ten milliseconds, longer than the wait
    const auto started = std::chrono::steady_clock::now();
    while (seen.empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
        cpu_relax();
    ASSERT_FALSE(seen.empty()) << "the handler never returned";
    EXPECT_GE(seen[0], units_per_second / 2400 * 10 - units_per_second / 10000); // a byte at 2400
    machine_shutdown();
}

// Real time: the schedule keeps its rate over a couple of seconds, and the machine sleeps
// instead of spinning while it waits. The bounds are loose; bench/ measures the precision.
unsigned real_interrupts = 0;
void counting_handler() {
    ++real_interrupts;
    outportb(0x20, 0x20);
}

TEST(RealTime, KeepsTheRateOfTheSchedule) {
    machine_wiring wiring = virtual_wiring();
    wiring.virtual_time = false;
    wiring.clock = {real_clock_now, real_clock_sleep_until, real_local_seconds};
    machine_start(wiring);
    real_interrupts = 0;
    dos_set_vector(8, counting_handler);
    program_count(1193); // 1000.15 per second
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    while (real_interrupts < 2000) cpu_relax();
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu_s = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    EXPECT_NEAR(wall_s, 2.0, 0.2);
    EXPECT_LT(cpu_s, 0.5 * wall_s);
    const double machine_s = double(machine_now()) / double(units_per_second);
    EXPECT_NEAR(machine_s, wall_s, 0.2);
    // The local time of day comes from the host.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const uint32_t host_seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const rtc_reading clock = bios_read_rtc();
    const uint32_t rtc = ((clock.hours >> 4) * 10 + (clock.hours & 15)) * 3600 +
                         ((clock.minutes >> 4) * 10 + (clock.minutes & 15)) * 60 +
                         (clock.seconds >> 4) * 10 + (clock.seconds & 15);
    EXPECT_LE((host_seconds + 86400 - rtc) % 86400, 2u);
    machine_shutdown();
}

} // namespace
