// The machine's DOS console: standard output (handle 1) and standard input (handle 0) reach the
// console the host wires, no other handle does, and none wired keeps nothing and reads nothing.
#include "console_recorder.h"
#include "host/line/null_backend.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine_reports.h"
#include <gtest/gtest.h>
#include <string>

namespace {

machine_wiring virtual_wiring() {
    machine_wiring wiring;
    wiring.virtual_time = true;
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    return wiring;
}

std::string read_handle(uint16_t handle, int32_t count) {
    std::string into(static_cast<size_t>(count), '\0');
    const int32_t n = dos_read_handle(handle, into.data(), count);
    into.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return into;
}

int32_t write_handle(uint16_t handle, const std::string& text) {
    return dos_write_handle(handle, text.data(), static_cast<int32_t>(text.size()));
}

TEST(DosConsole, WithoutAConsoleOutputIsTakenAndKeptNowhereAndInputIsAtItsEnd) {
    machine_start(virtual_wiring());
    EXPECT_EQ(write_handle(dos_standard_output, "Now Loading...\n"), 15);
    EXPECT_EQ(read_handle(dos_standard_input, 16), "");
    machine_shutdown();
}

TEST(DosConsole, OutputGoesToHandleOneAndInputComesFromHandleZero) {
    console_recorder console;
    console.input = "song\nrest";
    console.chunk = 3;
    machine_wiring wiring = virtual_wiring();
    wiring.console = console.console();
    machine_start(wiring);

    EXPECT_EQ(write_handle(dos_standard_output, "Please input file name\n"), 23);
    EXPECT_EQ(write_handle(dos_standard_output, "Now Loading...\n"), 15);
    for (uint16_t handle : {uint16_t{0}, uint16_t{2}, uint16_t{5}})
        EXPECT_EQ(write_handle(handle, "lost"), 0) << "handle " << handle;
    EXPECT_EQ(write_handle(dos_standard_output, ""), 0);
    EXPECT_EQ(console.output, "Please input file name\nNow Loading...\n");

    // Reads give what the console gives, in order, and then the end of input.
    EXPECT_EQ(read_handle(dos_standard_output, 4), "");
    EXPECT_EQ(read_handle(dos_standard_input, 0), "");
    EXPECT_EQ(console.reads, 0) << "only reads of handle 0 with room for a byte reach the console";
    EXPECT_EQ(read_handle(dos_standard_input, 16), "son");
    EXPECT_EQ(read_handle(dos_standard_input, 2), "g\n");
    EXPECT_EQ(read_handle(dos_standard_input, 16), "res");
    EXPECT_EQ(read_handle(dos_standard_input, 16), "t");
    EXPECT_EQ(read_handle(dos_standard_input, 16), "");
    console.fail_at_end = true;
    uint8_t buffer[16];
    EXPECT_EQ(dos_read_handle(dos_standard_input, buffer, 16), 0) << "a failed read is the end";
    machine_shutdown();
}

// DOS looks for a stop at a read of standard input, as it looks for Ctrl+C at its calls: a
// stop asked for before the read, or one whose signal ended the read (the console gives -1), is
// taken there, so the program goes on to nothing after it. Writing a line takes none.
TEST(DosConsole, AStopIsTakenAtAReadOfStandardInputAndNotAtAWrite) {
    struct stop_case {
        const char* name;
        bool asked_before; // else the stop comes while the read waits, and ends it
    };
    for (const stop_case& c :
         {stop_case{"asked before the read", true}, stop_case{"ending the read", false}}) {
        SCOPED_TRACE(c.name);
        console_recorder console;
        console.input = "song\n";
        console.fail_at_end = true;
        machine_report_log reports;
        machine_wiring wiring = virtual_wiring();
        wiring.console = console.console();
        wiring.reporter = reports.reporter();
        machine_start(wiring);
        if (c.asked_before) {
            machine_request_stop(130);
            EXPECT_EQ(write_handle(dos_standard_output, "Please input file name\n"), 23);
            EXPECT_TRUE(reports.entries.empty()) << "a write took the stop";
        } else {
            EXPECT_EQ(read_handle(dos_standard_input, 16), "song\n");
            console.stop_at_end = 130; // the next read waits, and a stop signal ends it
        }
        uint8_t buffer[16];
        EXPECT_THROW(dos_read_handle(dos_standard_input, buffer, 16), run_ended);
        ASSERT_EQ(reports.entries.size(), 1u);
        EXPECT_EQ(reports.entries[0].event, machine_event::stop_requested);
        EXPECT_EQ(reports.entries[0].status, 130);
        EXPECT_EQ(console.reads, c.asked_before ? 0 : 2);
        machine_shutdown();
    }
}

} // namespace
