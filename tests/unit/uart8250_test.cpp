// The emulated 8250s: line settings from the registers, byte start times, the wait on THRE.
#include "machine/core.h"
#include "machine/ports.h"
#include "serial_recorder.h"
#include <array>
#include <gtest/gtest.h>

namespace {

constexpr uint16_t com1 = 0x3F8, com2 = 0x2F8;

class Uart8250 : public ::testing::Test {
  protected:
    serial_recorder rec1, rec2;
    void SetUp() override { start_recorded_machine(rec1, rec2); }
    void TearDown() override { machine_shutdown(); }

    static void program(uint16_t base, uint16_t divisor, uint8_t lcr, uint8_t mcr) {
        outportb(base + 3, 0x80);
        outportb(base + 1, static_cast<uint8_t>(divisor >> 8));
        outportb(base + 0, static_cast<uint8_t>(divisor));
        outportb(base + 3, lcr);
        outportb(base + 4, mcr);
    }
    static void send(uint16_t base, uint8_t b) {
        while ((inportb(base + 5) & 0x20) == 0) {
        }
        outportb(base + 0, b);
    }
    // Lets time run on so that every byte written so far, and the settings after them, have
    // been handed over.
    static void drain() {
        machine_wait_until(machine_now() + 60 * units_per_second);
        inportb(com1 + 7);
        inportb(com1 + 7);
    }
};

TEST_F(Uart8250, PowerOnReportsWhatTheBiosLeft) {
    serial_line bios{2400, 8, 'N', 1, false, false};
    ASSERT_EQ(rec1.lines.size(), 1u);
    EXPECT_EQ(rec1.lines[0], bios);
    ASSERT_EQ(rec2.lines.size(), 1u);
    EXPECT_EQ(rec2.lines[0], bios);
    EXPECT_EQ(inportb(com1 + 3), 0x03);
    EXPECT_EQ(inportb(com1 + 4), 0x00);
    EXPECT_EQ(inportb(com1 + 5), 0x60); // idle: THR and shift register empty
}

TEST_F(Uart8250, ARunOfRegisterWritesGivesOneReport) {
    program(com2, 3, 0x03, 0x03);
    outportb(com2 + 7, 0x55); // a later write elsewhere: a safe point passes
    inportb(com2 + 7);
    ASSERT_EQ(rec2.lines.size(), 2u);
    EXPECT_EQ(rec2.lines[1], (serial_line{38400, 8, 'N', 1, true, true}));
    EXPECT_EQ(rec1.lines.size(), 1u); // the other UART is untouched
    EXPECT_EQ(inportb(com2 + 7), 0x55);
    // The divisor reads back through the latch.
    outportb(com2 + 3, 0x83);
    EXPECT_EQ(inportb(com2 + 0), 3);
    EXPECT_EQ(inportb(com2 + 1), 0);
    outportb(com2 + 3, 0x03);
}

TEST_F(Uart8250, UnchangedSettingsAreNotReportedAgain) {
    program(com1, 0x30, 0x03, 0x00); // what it already holds
    drain();
    EXPECT_EQ(rec1.lines.size(), 1u);
}

// The frame: start bit, data bits, parity bit, stop bits; one bit is divisor clocks of 115200 Hz.
struct frame_case {
    uint16_t divisor;
    uint8_t lcr;
    serial_line line;
    machine_time half_bits;
};

class UartFrame : public Uart8250, public ::testing::WithParamInterface<frame_case> {};

TEST_P(UartFrame, BytesFollowEachOtherByWholeFrames) {
    const frame_case& c = GetParam();
    program(com1, c.divisor, c.lcr, 0x01);
    send(com1, 0x90);
    send(com1, 0x3C);
    send(com1, 0x64);
    drain();
    serial_line expected = c.line;
    expected.dtr = true;
    ASSERT_EQ(rec1.lines.size(), 2u);
    EXPECT_EQ(rec1.lines[1], expected);
    ASSERT_EQ(rec1.sent.size(), 3u);
    const machine_time frame =
        c.half_bits * (c.divisor ? c.divisor : 65536) * units_per_uart_clock / 2;
    const machine_time t0 = rec1.sent[0].start;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rec1.sent[i].start, t0 + i * frame) << i;
    EXPECT_EQ(rec1.bytes(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
}

// Named by the line they program, "38400_8N1": the struct's padding is never printed.
std::string frame_name(const frame_case& c) {
    return std::to_string(c.line.baud) + "_" + std::to_string(c.line.data_bits) + c.line.parity +
           std::to_string(c.line.stop_bits);
}
void PrintTo(const frame_case& c, std::ostream* os) {
    *os << frame_name(c);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UartFrame,
    ::testing::Values(
        frame_case{3, 0x03, {38400, 8, 'N', 1}, 20}, frame_case{0x30, 0x03, {2400, 8, 'N', 1}, 20},
        frame_case{12, 0x1A, {9600, 7, 'E', 1}, 20}, frame_case{1, 0x0B, {115200, 8, 'O', 1}, 22},
        frame_case{6, 0x07, {19200, 8, 'N', 2}, 22},
        frame_case{96, 0x04, {1200, 5, 'N', 2}, 15}, // 1.5 stop bits
        frame_case{2, 0x2B, {57600, 8, 'M', 1}, 22}, frame_case{2, 0x3B, {57600, 8, 'S', 1}, 22},
        frame_case{0, 0x03, {1, 8, 'N', 1}, 20}), // divisor 0 is 65536
    [](const auto& info) { return frame_name(info.param); });

TEST_F(Uart8250, PollingTheLineStatusWaitsForTheTransmitter) {
    program(com1, 3, 0x03, 0x03);
    const machine_time frame = 10 * 3 * units_per_uart_clock;
    const machine_time t0 = machine_now();
    outportb(com1, 0xF8); // straight into the shift register
    EXPECT_EQ(inportb(com1 + 5), 0x20) << "THR free again, the line busy";
    EXPECT_EQ(machine_now(), t0);
    outportb(com1, 0xFA); // waits in THR for the line
    EXPECT_EQ(inportb(com1 + 5) & 0x20, 0x20);
    EXPECT_EQ(machine_now(), t0 + frame) << "the poll waited until the byte moved on";
    machine_wait_until(t0 + 2 * frame);
    EXPECT_EQ(inportb(com1 + 5), 0x60);
    ASSERT_EQ(rec1.sent.size(), 2u);
    EXPECT_EQ(rec1.sent[0].start, t0);
    EXPECT_EQ(rec1.sent[1].start, t0 + frame);
}

TEST_F(Uart8250, InVirtualTimeABytesIsHandedOverAsItIsWrittenWithItsStart) {
    program(com1, 3, 0x03, 0x03);
    const machine_time frame = 10 * 3 * units_per_uart_clock;
    const machine_time t0 = machine_now();
    outportb(com1, 0x01);
    outportb(com1, 0x02); // starts one frame later
    ASSERT_EQ(rec1.sent.size(), 2u);
    EXPECT_EQ(rec1.sent[0].start, t0);
    EXPECT_EQ(rec1.sent[1].start, t0 + frame);
    EXPECT_EQ(machine_now(), t0) << "nothing waits for the line";
    // The line counts as busy until the last byte has started, and is free once it has left.
    machine_time free_units = 0;
    EXPECT_FALSE(machine_line_idle(0, &free_units));
    EXPECT_EQ(free_units, t0 + 2 * frame);
    machine_wait_until(t0 + frame);
    EXPECT_TRUE(machine_line_idle(0, nullptr));
    // An idle line starts the next byte at once.
    machine_wait_until(t0 + 5 * frame);
    outportb(com1, 0x03);
    ASSERT_EQ(rec1.sent.size(), 3u);
    EXPECT_EQ(rec1.sent[2].start, t0 + 5 * frame);
}

TEST_F(Uart8250, SettingsAreNeverReportedBeforeBytesWrittenEarlier) {
    program(com1, 3, 0x03, 0x03);
    send(com1, 0xB0);
    send(com1, 0x7B);
    send(com1, 0x00);
    program(com1, 0x30, 0x03, 0x03); // while the last bytes are still on the line
    drain();
    ASSERT_EQ(rec1.lines.size(), 3u);
    EXPECT_EQ(rec1.lines[2].baud, 2400u);
    EXPECT_EQ(rec1.lines_after_bytes[2], 3u);
    // Bytes written before the change keep the rate they were written with.
    const machine_time frame = 10 * 3 * units_per_uart_clock;
    EXPECT_EQ(rec1.sent[2].start - rec1.sent[1].start, frame);
}

TEST_F(Uart8250, ChangesWhileBytesAreOnTheirWayAreReportedOnceTheLastHasStarted) {
    program(com1, 3, 0x03, 0x03);
    for (uint8_t b : {0x01, 0x02, 0x03}) outportb(com1, b); // the last starts two frames on
    const machine_time frame = 10 * 3 * units_per_uart_clock;
    const machine_time t0 = machine_now();
    outportb(com1 + 4, 0x01); // RTS off
    inportb(com1 + 7);
    inportb(com1 + 7);
    machine_wait_until(t0 + frame);
    outportb(com1 + 4, 0x00); // and DTR: the two changes are one report
    drain();
    ASSERT_EQ(rec1.lines.size(), 3u);
    EXPECT_EQ(rec1.lines[2], (serial_line{38400, 8, 'N', 1, false, false}));
    EXPECT_EQ(rec1.lines_after_bytes[2], 3u);
}

TEST_F(Uart8250, BytesQueuedAcrossSeveralChangesKeepTheSettingsEachWasWrittenWith) {
    // Written without a wait: all six are queued before the first has started.
    program(com1, 3, 0x03, 0x03);
    outportb(com1, 0x01);
    outportb(com1, 0x02);
    program(com1, 6, 0x03, 0x03);
    outportb(com1, 0x03);
    outportb(com1, 0x04);
    program(com1, 12, 0x07, 0x01);
    outportb(com1, 0x05);
    outportb(com1, 0x06);
    drain();
    ASSERT_EQ(rec1.bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(rec1.lines.size(), 4u);
    EXPECT_EQ(rec1.lines[1], (serial_line{38400, 8, 'N', 1, true, true}));
    EXPECT_EQ(rec1.lines[2], (serial_line{19200, 8, 'N', 1, true, true}));
    EXPECT_EQ(rec1.lines[3], (serial_line{9600, 8, 'N', 2, true, false}));
    EXPECT_EQ(rec1.lines_after_bytes, (std::vector<size_t>{0, 0, 2, 4}));
    // Each byte's frame is that of its own settings: 10 bits, 10 bits, 11 bits.
    for (auto [k, bits, divisor] : {std::array{1, 10, 3}, {3, 10, 6}, {5, 11, 12}})
        EXPECT_EQ(rec1.sent[k].start - rec1.sent[k - 1].start,
                  machine_time(bits) * divisor * units_per_uart_clock)
            << "byte " << k + 1;
}

TEST_F(Uart8250, ShutdownHandsOverEveryByteAndClosesOnce) {
    program(com1, 3, 0x03, 0x03);
    send(com1, 0x11);
    send(com1, 0x22);
    send(com1, 0x33);
    machine_shutdown();
    EXPECT_EQ(rec1.bytes(), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(rec1.lines.back(), (serial_line{38400, 8, 'N', 1, true, true}));
    EXPECT_EQ(rec1.closes, 1);
    EXPECT_EQ(rec2.closes, 1);
    start_recorded_machine(rec1, rec2); // for TearDown
}

} // namespace
