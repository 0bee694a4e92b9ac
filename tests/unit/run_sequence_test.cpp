// The run sequence in-process: the song's name read from standard input, the port selector and
// the statistics report, with standard input and output on a recording console.
#include "case_names.h"
#include "console_recorder.h"
#include "host/line/null_backend.h"
#include "host/songs/song_files.h"
#include "machine_reports.h"
#include "pc/serial_port.h"
#include "pc/tempo_timer.h"
#include "scratch_dir.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "shell/run_sequence.h"
#include "song/song_store.h"
#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A virtual-time machine whose standard input and output are `console` and whose song files
// are `files`; the program's globals at their start values.
void start_machine(console_recorder& console, song_files& files, machine_report_log& reports) {
    // The wiring is filled in before machine_start takes it, and the globals are reset last, so a
    // test sets its own values after this call, not before. The console, the files and the log are
    // the caller's and are read again after the run, so they must outlive the machine.
    machine_wiring wiring;
    wiring.virtual_time = true;
    open_null_backend(wiring.com[0]);
    open_null_backend(wiring.com[1]);
    wiring.console = console.console();
    wiring.files = song_file_system(files);
    wiring.reporter = reports.reporter();
    machine_start(wiring);
    reset_program_globals();
}

// Both `input` and `name` write DIR for the scratch directory, whose path is not known when the
// table is built. The test puts the real path in; an empty `name` means that no file is asked for.
struct name_case {
    const char* what;
    std::string input;
    size_t chunk;     // bytes the console gives a read at most
    bool fail_at_end; // the read after the input fails instead of reaching the end
    const char* name; // the name the run asks the file system for
};

// GoogleTest finds this by argument lookup and prints a failing case by its description instead of
// by the raw bytes of the struct.
void PrintTo(const name_case& c, std::ostream* os) {
    *os << c.what;
}

class SongName : public ::testing::TestWithParam<name_case> {};

// With no song named on the command line the run asks for one and reads it from standard
// input; the song is not there, so the start fails after the loading message.
TEST_P(SongName, IsTheFirstLineOfStandardInput) {
    const name_case& c = GetParam();
    const std::string dir = scratch_dir();
    console_recorder console;
    console.input = c.input;
    // Each search starts again at the front of the changed input, so the loop ends because the
    // scratch path put in contains no DIR of its own.
    for (size_t at; (at = console.input.find("DIR")) != std::string::npos;)
        console.input.replace(at, 3, dir);
    console.chunk = c.chunk;
    console.fail_at_end = c.fail_at_end;
    song_files files;
    machine_report_log reports;
    start_machine(console, files, reports);
    // The program takes its arguments as writable strings, so the name is an array and not a
    // literal. The list ends in a null pointer, as main's does, and the count of 1 says that no
    // song was named.
    char program[] = "varnolo";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(varnolo_main(1, argv), 1);
    release_song();
    machine_shutdown();

    // The whole output is compared, so the test also fixes the order: the prompt, then the loading
    // message, then the refusal. The name read is not echoed.
    EXPECT_EQ(console.output,
              "Please input file name\nNow Loading...\nThis is not Format 0 MIDI File\n");
    std::vector<std::string> tried;
    for (const song_file_attempt& attempt : files.attempts) tried.push_back(attempt.name);
    // The first three characters, DIR, are replaced by the path. For the empty name this leaves
    // the bare directory, which the branch for an empty name does not use.
    const std::string name = std::string(c.name).replace(0, 3, dir);
    // The name is tried as typed, then with .mid and then with .std added, and the order counts.
    // The three attempts also show that a missing file does not end the search early.
    if (*c.name)
        EXPECT_EQ(tried, (std::vector<std::string>{name, name + ".mid", name + ".std"}));
    else
        EXPECT_TRUE(tried.empty()) << "an empty name opens nothing";
    EXPECT_TRUE(reports.entries.empty()) << "the run ends by returning, not through DOS";
}

// Chunks of 1 and 5 bytes hand the name over in pieces, so the run has to join reads until the
// line ends. With 4096 the second line can arrive in the same read as the first and must still
// stay out of the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongName,
    ::testing::Values(name_case{"one line", "DIR/song\n", 4096, false, "DIR/song"},
                      name_case{"the lines after it are not read as the name",
                                "DIR/song\nsecond line\n", 4096, false, "DIR/song"},
                      name_case{"a byte a read", "DIR/song\nsecond", 1, false, "DIR/song"},
                      name_case{"the end of input ends it", "DIR/song", 5, false, "DIR/song"},
                      name_case{"a failed read ends it", "DIR/so", 4096, true, "DIR/so"},
                      name_case{"a carriage return is part of the name", "DIR/song\r\n", 4096,
                                false, "DIR/song\r"},
                      name_case{"no input at all", "", 4096, false, ""}),
    [](const auto& info) { return case_name(info.param.what); });

// atoi skips leading blanks, takes one sign and reads digits up to the first other character. So
// "2.9" and "0002COM" read as 2, while "+ 2" stops at the blank and "COM2" at its first letter,
// and both read as 0.
TEST(PortSelector, OnlyAValueOfTwoAsAtoiReadsItSelectsTheSecondPort) {
    struct port_case {
        const char* selector; // nullptr: no second argument
        uint16_t port;
    };
    // The two long numbers are 2 away from a multiple of 2^32: 4294967298 is 2^32 + 2 and
    // -4294967294 is -2^32 + 2. Cut to 32 bits, both would become 2, yet the first port is
    // expected.
    const port_case cases[] = {
        {"2", 0x2F8},     {"02", 0x2F8},   {"+2", 0x2F8},         {"  2", 0x2F8},
        {"\t\n2", 0x2F8}, {"2x", 0x2F8},   {"2.9", 0x2F8},        {"0002COM", 0x2F8},
        {nullptr, 0x3F8}, {"", 0x3F8},     {"1", 0x3F8},          {"3", 0x3F8},
        {"-2", 0x3F8},    {"COM2", 0x3F8}, {"x2", 0x3F8},         {"+ 2", 0x3F8},
        {"0", 0x3F8},     {"22", 0x3F8},   {"4294967298", 0x3F8}, {"-4294967294", 0x3F8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector ? c.selector : "(none)");
        // Put back before each case, so a 0x2F8 left by the case before cannot pass for this one's
        // result.
        configured_port = 0x3F8;
        select_port(c.selector);
        EXPECT_EQ(configured_port, c.port);
    }
}

struct report_case {
    const char* what;
    uint32_t steps;
    int16_t time_base;
    int16_t tempo;
    uint32_t start, end;
    const char* text;
};

void PrintTo(const report_case& c, std::ostream* os) {
    *os << c.what;
}

class Report : public ::testing::TestWithParam<report_case> {};

TEST_P(Report, PrintsFiveLinesInTheirFormats) {
    const auto& c = GetParam();
    console_recorder console;
    song_files files;
    machine_report_log reports;
    start_machine(console, files, reports);
    // These are set after start_machine, which resets the globals and would wipe them.
    total_steps = c.steps;
    file_time_base = c.time_base;
    tempo_bpm = c.tempo;
    start_seconds = c.start;
    end_seconds = c.end;
    report_due = 1;
    print_report();
    machine_shutdown();
    EXPECT_EQ(console.output, c.text);
    EXPECT_EQ(report_due, 0) << "a printed report is no longer due";
    // The globals outlive the test, so the case's values are cleared for whichever test runs next
    // in this process.
    reset_program_globals();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(report_case{"played 8 seconds", 7680, 480, 120, 43200, 43208,
                                  "Total Step  7680 \nTime base   480  \nTempo       120  \n"
                                  "Calc. Time     8.0 \nPlay  Time     8 \n"},
                      report_case{"no playback", 0, 480, 120, 0, 0,
                                  "Total Step  0 \nTime base   480  \nTempo       120  \n"
                                  "Calc. Time     0.0 \nPlay  Time     0 \n"},
                      report_case{"rounded, wide values", 100000, 96, 60, 0, 123456,
                                  "Total Step  100000 \nTime base   96  \nTempo       60  \n"
                                  "Calc. Time  1041.7 \nPlay  Time  123456 \n"},
                      report_case{"time base 0", 7680, 0, 120, 10, 18,
                                  "Total Step  7680 \nTime base   0  \nTempo       120  \n"
                                  "Calc. Time     0.0 \nPlay  Time     8 \n"},
                      report_case{"tempo 0", 7680, 480, 0, 10, 18,
                                  "Total Step  7680 \nTime base   480  \nTempo       0  \n"
                                  "Calc. Time     0.0 \nPlay  Time     8 \n"},
                      report_case{"negative time base", 960, -96, 120, 0, 5,
                                  "Total Step  960 \nTime base   -96  \nTempo       120  \n"
                                  "Calc. Time    -5.0 \nPlay  Time     5 \n"},
                      report_case{"across midnight", 0, 48, 120, 86395, 3,
                                  "Total Step  0 \nTime base   48  \nTempo       120  \n"
                                  "Calc. Time     0.0 \nPlay  Time     8 \n"}),
    [](const auto& info) {
        // GoogleTest takes no blanks or punctuation in a case name, so just letters and digits are
        // kept: "played 8 seconds" becomes played8seconds. Two descriptions that differ in
        // punctuation alone would collide, and the names have to be unique.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            // The cast is needed because isalnum is undefined for a negative char.
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

} // namespace
