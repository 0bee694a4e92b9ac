// The serial MIDI port: running status, and the line settings that opening and closing leave.
#include "machine/ports.h"
#include "pc/serial_port.h"
#include "serial_recorder.h"
#include "shell/program_globals.h"
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh machine with two recorders on its serial ports: rec1 hears COM1 at 0x3F8
// and rec2 hears COM2 at 0x2F8. The recorders are members, so they outlive the shutdown in
// TearDown. The globals are reset on both sides of a test because the driver keeps its state
// there, such as the port and the last status sent.
class SerialPort : public ::testing::Test {
  protected:
    serial_recorder rec1, rec2;
    void SetUp() override {
        start_recorded_machine(rec1, rec2);
        reset_program_globals();
    }
    void TearDown() override {
        machine_shutdown();
        reset_program_globals();
    }
    // Bytes on COM1's line, once time has let them all out.
    std::vector<uint8_t> line() {
        // Reading the line moves machine time on by a second. At 38400 with ten bits a byte that
        // is room for 3840 bytes, far more than a test here sends.
        machine_wait_until(machine_now() + units_per_second);
        return rec1.bytes();
    }
};

// The rates come from the UART's divisor: 115200 / 3 is 38400 when open, and 115200 / 48 is 2400
// when closed.
const serial_line open_line{38400, 8, 'N', 1, true, true};
const serial_line closed_line{2400, 8, 'N', 1, true, true};

TEST_F(SerialPort, OpenAndCloseEachGiveOneSettingsReport) {
    uart_open();
    EXPECT_EQ(uart_base, 0x3F8);
    midi_out(0xF8);
    uart_close();
    inportb(0x3F8 + 7); // safe points after the close
    inportb(0x3F8 + 7);
    // The first report is there before the open, as the single one on rec2 shows. The open and the
    // close then add one each, which makes three.
    ASSERT_EQ(rec1.lines.size(), 3u);
    EXPECT_EQ(rec1.lines[1], open_line);
    EXPECT_EQ(rec1.lines[2], closed_line);
    // The closing report comes after one byte, so 0xF8 had left at the open rate before the line
    // dropped to 2400.
    EXPECT_EQ(rec1.lines_after_bytes[2], 1u);
    EXPECT_EQ(rec2.lines.size(), 1u);
    // The registers as the writes left them.
    EXPECT_EQ(inportb(0x3F8 + 3), 0x03);
    EXPECT_EQ(inportb(0x3F8 + 4), 0x03);
    // Bit 7 of the line control register puts the divisor latch at offsets 0 and 1. The two reads
    // give 0x0030, which is 48, and the last write brings the data registers back.
    outportb(0x3F8 + 3, 0x80);
    EXPECT_EQ(inportb(0x3F8 + 0), 0x30);
    EXPECT_EQ(inportb(0x3F8 + 1), 0x00);
    outportb(0x3F8 + 3, 0x03);
}

TEST_F(SerialPort, TheSecondPortIsUsedWhenConfigured) {
    // The port has to be chosen before uart_open, which takes its base from it.
    configured_port = 0x2F8;
    uart_open();
    EXPECT_EQ(uart_base, 0x2F8);
    midi_out(0x90);
    midi_out(0x3C);
    machine_wait_until(machine_now() + units_per_second);
    EXPECT_EQ(rec2.bytes(), (std::vector<uint8_t>{0x90, 0x3C}));
    EXPECT_EQ(rec2.lines.back(), open_line);
    EXPECT_TRUE(rec1.sent.empty());
    EXPECT_EQ(rec1.lines.size(), 1u);
}

TEST_F(SerialPort, BytesLeaveBackToBackAtTheOpenRate) {
    uart_open();
    for (uint8_t b : {0x90, 0x3C, 0x64, 0x3E}) midi_out(b);
    // Called only to let time pass; the start times are read from the recorder itself.
    line();
    ASSERT_EQ(rec1.sent.size(), 4u);
    // A byte is ten bits on the line (start, eight data, stop), and a bit lasts 3 UART clocks at
    // divisor 3. Any gap or overlap between bytes would change the distance between starts.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(rec1.sent[i].start - rec1.sent[i - 1].start, 10 * 3 * units_per_uart_clock);
}

// last_before is put into last_status_sent ahead of the bytes handed to midi_out, and last_after
// is what must be left there. Zero stands for no status remembered.
struct running_status_case {
    const char* name;
    uint8_t last_before;
    std::vector<uint8_t> handed;
    std::vector<uint8_t> on_line;
    uint8_t last_after;
};
// A case prints as its name in the test log.
void PrintTo(const running_status_case& c, std::ostream* os) {
    *os << c.name;
}

class RunningStatus : public SerialPort,
                      public ::testing::WithParamInterface<running_status_case> {};

TEST_P(RunningStatus, RepeatedChannelStatusIsLeftOut) {
    const auto& c = GetParam();
    uart_open();
    // Set by hand to stand for what earlier playing left behind, so a case can begin in the middle
    // of a running status.
    last_status_sent = c.last_before;
    for (uint8_t b : c.handed) midi_out(b);
    EXPECT_EQ(line(), c.on_line);
    EXPECT_EQ(last_status_sent, c.last_after);
}

// A channel status equal to the last one sent is dropped: in reset_messages the second and third
// 0xB5 go, so nine bytes become seven. System bytes such as 0xF0, 0xF7 and 0xF8 are sent and clear
// the memory, so the next 0x90 goes out even if it was the last status. The names become part of
// the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunningStatus,
    ::testing::Values(
        running_status_case{
            "first_message_has_status", 0, {0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}, 0x90},
        running_status_case{"same_status_dropped",
                            0,
                            {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64},
                            {0x90, 0x3C, 0x64, 0x3E, 0x64},
                            0x90},
        running_status_case{"other_status_sent",
                            0,
                            {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40},
                            {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40},
                            0x80},
        running_status_case{"reset_messages",
                            0,
                            {0xB5, 0x78, 0x00, 0xB5, 0x79, 0x00, 0xB5, 0x7B, 0x00},
                            {0xB5, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00},
                            0xB5},
        running_status_case{"sysex_clears",
                            0x90,
                            {0xF0, 0x43, 0xF7, 0x90, 0x3C, 0x64},
                            {0xF0, 0x43, 0xF7, 0x90, 0x3C, 0x64},
                            0x90},
        running_status_case{"real_time_clears",
                            0,
                            {0x90, 0x3C, 0x64, 0xF8, 0x90, 0x3E, 0x64},
                            {0x90, 0x3C, 0x64, 0xF8, 0x90, 0x3E, 0x64},
                            0x90},
        running_status_case{
            "end_of_exclusive_alone_clears", 0x90, {0xF7, 0x90}, {0xF7, 0x90}, 0x90},
        running_status_case{
            "data_after_system_byte_unchanged", 0, {0xF0, 0x01, 0x02}, {0xF0, 0x01, 0x02}, 0},
        running_status_case{
            "carried_over_from_last_playback", 0xBF, {0xBF, 0x07, 0x64}, {0x07, 0x64}, 0xBF}),
    [](const auto& info) { return std::string(info.param.name); });

// The last status is kept across uart_close and uart_open, so the second 0xBF is left out and six
// bytes handed over become five on the line.
TEST_F(SerialPort, RunningStatusOutlivesCloseAndOpen) {
    uart_open();
    midi_out(0xBF);
    midi_out(0x07);
    midi_out(0x64);
    uart_close();
    uart_open();
    midi_out(0xBF);
    midi_out(0x0A);
    midi_out(0x40);
    EXPECT_EQ(line(), (std::vector<uint8_t>{0xBF, 0x07, 0x64, 0x0A, 0x40}));
}

} // namespace
