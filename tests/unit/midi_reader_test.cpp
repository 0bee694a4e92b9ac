// The MIDI byte reader against line streams: what whole messages an instrument's input makes of
// them.
#include "host/line/midi_reader.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Every message the reader makes of the bytes, each as its bytes in hex ("90 3C 64"), a
// system exclusive message with its 0xF0 and 0xF7.
std::vector<std::string> read_all(const std::vector<uint8_t>& line) {
    // Every call starts with its own reader, so running status or a half-read message cannot leak
    // from one case into the next.
    midi_reader reader;
    std::vector<std::string> out;
    for (uint8_t b : line) {
        midi_message m;
        // A byte that completes nothing leaves no entry. For 90 3C 64 3E 64 the first entry comes
        // at the third byte and the second, with the 90 carried over, at the fifth.
        if (!midi_read_byte(reader, b, m)) continue;
        // Room for a space, two hex digits and the terminating zero, which is the longest text
        // written here.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", unsigned{m.status});
        std::string text = hex;
        // The stored exclusive bytes exclude the frame, so the F7 is added by hand. With a length
        // of 0 the loop does nothing and the text is "F0 F7".
        if (m.status == 0xF0) {
            for (size_t i = 0; i < m.sysex_length; ++i) {
                std::snprintf(hex, sizeof hex, " %02X", unsigned{m.sysex[i]});
                text += hex;
            }
            text += " F7";
        }
        // A status without data, such as F8 or F6, stays a bare status. A system exclusive message
        // must leave this count at 0, or its text would go on after the F7.
        for (uint8_t i = 0; i < m.data_count; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", unsigned{m.data[i]});
            text += hex;
        }
        out.push_back(text);
    }
    return out;
}

struct line_case {
    const char* name;
    std::vector<uint8_t> line;
    std::vector<std::string> messages;
};
// A case prints as its name in the test log.
void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name;
}

class MidiReader : public testing::TestWithParam<line_case> {};

// Comparing whole lists checks order and number too, so an extra, lost or late message fails as
// surely as a wrong byte.
TEST_P(MidiReader, MakesTheMessagesAnInstrumentWould) {
    EXPECT_EQ(read_all(GetParam().line), GetParam().messages);
}

// Messages are listed in the order they complete, not the order they begin. In 90 3C F8 64 the F8
// comes out first, and 90 3C 64 follows when its last byte arrives. Bytes with no counterpart on
// the right must vanish without a message, as 3E 64 does after an F7 has ended running status.
const line_case line_cases[] = {
    {"RunningStatusAcrossMessages",
     {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x3C, 0x00},
     {"90 3C 64", "90 3E 64", "90 3C 00"}},
    {"NewStatusEachMessage", {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40}, {"90 3C 64", "80 3C 40"}},
    {"OneDataByteMessagesRunOn",
     {0xC5, 0x10, 0x11, 0xD5, 0x40, 0x41},
     {"C5 10", "C5 11", "D5 40", "D5 41"}},
    {"StopSequenceOfOneChannel",
     {0xB3, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00},
     {"B3 78 00", "B3 79 00", "B3 7B 00"}},
    {"PitchBendAndKeyPressure", {0xE0, 0x00, 0x40, 0xA1, 0x3C, 0x20}, {"E0 00 40", "A1 3C 20"}},
    {"GsResetWhole",
     {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     {"F0 41 10 42 12 40 00 7F 00 41 F7"}},
    {"SysexClearsRunningStatus",
     {0x90, 0x3C, 0x64, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x3E, 0x64, 0x90, 0x3E, 0x64},
     {"90 3C 64", "F0 7E 7F 09 01 F7", "90 3E 64"}},
    {"RealTimeInsideSysex",
     {0xF0, 0x41, 0xF8, 0x10, 0xFE, 0x42, 0xF7},
     {"F8", "FE", "F0 41 10 42 F7"}},
    {"RealTimeInsideChannelMessageKeepsIt",
     {0x90, 0x3C, 0xF8, 0x64, 0x3E, 0xFA, 0x64},
     {"F8", "90 3C 64", "FA", "90 3E 64"}},
    {"RealTimeBetweenMessagesKeepsRunningStatus",
     {0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x64},
     {"90 3C 64", "F8", "90 3E 64"}},
    {"StrayDataBeforeAnyStatus", {0x3C, 0x64, 0x00, 0x91, 0x40, 0x50}, {"91 40 50"}},
    {"StrayDataAfterSysex",
     {0xF0, 0x01, 0xF7, 0x3C, 0x64, 0x80, 0x3C, 0x00},
     {"F0 01 F7", "80 3C 00"}},
    {"LoneEndOfExclusiveClearsRunningStatus", {0x90, 0x3C, 0x64, 0xF7, 0x3E, 0x64}, {"90 3C 64"}},
    {"SystemCommonClearsRunningStatus",
     {0x90, 0x3C, 0x64, 0xF3, 0x05, 0x3E, 0x64, 0xF6, 0x3C},
     {"90 3C 64", "F3 05", "F6"}},
    {"SongPositionTakesTwoBytes", {0xF2, 0x01, 0x02, 0x03}, {"F2 01 02"}},
    {"StatusCutsMessageShort", {0x90, 0x3C, 0x80, 0x3C, 0x40}, {"80 3C 40"}},
    {"StatusCutsSysexShort", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64, 0xF7}, {"90 3C 64"}},
    {"EmptySysex", {0xF0, 0xF7}, {"F0 F7"}},
    {"SysexAgainAfterSysex", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {"F0 02 F7"}},
};

// The name becomes part of the test's own name, so each case needs a unique one made of letters,
// digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(LineStreams, MidiReader, testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
