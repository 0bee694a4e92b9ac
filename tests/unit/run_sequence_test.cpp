// The run sequence in-process: the port selector and the statistics report.
#include "pc/serial_port.h"
#include "pc/tempo_timer.h"
#include "sequencer/playback.h"
#include "shell/run_sequence.h"
#include "song/song_store.h"
#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PortSelector, OnlyAValueOfTwoAsAtoiReadsItSelectsTheSecondPort) {
    struct port_case {
        const char* selector; // nullptr: no second argument
        uint16_t port;
    };
    const port_case cases[] = {
        {"2", 0x2F8},     {"02", 0x2F8},   {"+2", 0x2F8},         {"  2", 0x2F8},
        {"\t\n2", 0x2F8}, {"2x", 0x2F8},   {"2.9", 0x2F8},        {"0002COM", 0x2F8},
        {nullptr, 0x3F8}, {"", 0x3F8},     {"1", 0x3F8},          {"3", 0x3F8},
        {"-2", 0x3F8},    {"COM2", 0x3F8}, {"x2", 0x3F8},         {"+ 2", 0x3F8},
        {"0", 0x3F8},     {"22", 0x3F8},   {"4294967298", 0x3F8}, {"-4294967294", 0x3F8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector ? c.selector : "(none)");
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
    total_steps = c.steps;
    file_time_base = c.time_base;
    tempo_bpm = c.tempo;
    start_seconds = c.start;
    end_seconds = c.end;
    ::testing::internal::CaptureStdout();
    print_report();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.text);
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
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

} // namespace
