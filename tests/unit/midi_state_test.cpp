// The instrument's state as messages set it, and the chase between two states.
#include "host/line/midi_state.h"
#include <gtest/gtest.h>

namespace {

midi_state state_of(const std::vector<uint8_t>& bytes) {
    midi_state state;
    midi_reader reader;
    midi_message message;
    for (uint8_t b : bytes)
        if (midi_read_byte(reader, b, message)) midi_state_take(state, message);
    return state;
}

const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                       0x00, 0x7F, 0x00, 0x41, 0xF7};

TEST(MidiState, AResetClearsWhatCameBeforeItAndADataSetKeepsOnlyTheLastToItsAddress) {
    std::vector<uint8_t> bytes = {0xC0, 0x05, 0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7};
    bytes.insert(bytes.end(), gs_reset.begin(), gs_reset.end());
    const std::vector<uint8_t> set_a = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                        0x11, 0x15, 0x01, 0x19, 0xF7};
    const std::vector<uint8_t> set_b = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                        0x12, 0x15, 0x01, 0x18, 0xF7};
    const std::vector<uint8_t> set_a2 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                         0x11, 0x15, 0x00, 0x1A, 0xF7};
    for (const auto* m : {&set_a, &set_b, &set_a2}) bytes.insert(bytes.end(), m->begin(), m->end());
    const midi_state s = state_of(bytes);
    EXPECT_EQ(s.reset, gs_reset);
    EXPECT_EQ(s.channels[0].program, 0); // the reset came after the program change
    EXPECT_EQ(s.sysex, (std::vector<std::vector<uint8_t>>{set_b, set_a2}));
    const midi_chase chase = midi_chase_between(midi_state{}, s, false);
    EXPECT_TRUE(chase.gap);
    // Channel 1 played: its stop messages, then the reset; after the gap the two data sets.
    std::vector<uint8_t> before = {0xB0, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00};
    before.insert(before.end(), gs_reset.begin(), gs_reset.end());
    EXPECT_EQ(chase.before_gap, before);
    std::vector<uint8_t> after = set_b;
    after.insert(after.end(), set_a2.begin(), set_a2.end());
    EXPECT_EQ(chase.after_gap, after);
}

struct chase_case {
    const char* name;
    std::vector<uint8_t> line;   // what the instrument heard
    std::vector<uint8_t> target; // what the song had said by then
    std::vector<uint8_t> after;  // the chase after its stop messages
};
void PrintTo(const chase_case& c, std::ostream* os) {
    *os << c.name;
}
class MidiChase : public testing::TestWithParam<chase_case> {};

TEST_P(MidiChase, SaysWhatDiffersFromTheInstrumentOnceItsSoundsAreEnded) {
    const chase_case& c = GetParam();
    const midi_chase chase = midi_chase_between(state_of(c.line), state_of(c.target), false);
    EXPECT_FALSE(chase.gap);
    EXPECT_EQ(chase.after_gap, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiChase,
    testing::Values(
        // A bank chosen after the program: the program with the bank it came with, then the bank.
        chase_case{"BankAfterTheProgram",
                   {},
                   {0xB1, 0x00, 0x02, 0xC1, 0x10, 0xB1, 0x00, 0x05},
                   {0xB1, 0x00, 0x02, 0xC1, 0x10, 0xB1, 0x00, 0x05}},
        // The instrument plays another program than the song had by then: the song's, though it
        // is the one a reset gives.
        chase_case{"BackToTheFirstProgram",
                   {0xC2, 0x28, 0xB2, 0x07, 0x40},
                   {},
                   {0xC2, 0x00, 0xB2, 0x07, 100}},
        // The same state: nothing but the controllers that Reset All Controllers took.
        chase_case{"TheSameState",
                   {0xB0, 0x07, 0x50, 0xB0, 0x01, 0x20, 0xC0, 0x03},
                   {0xB0, 0x07, 0x50, 0xB0, 0x01, 0x20, 0xC0, 0x03},
                   {0xB0, 0x01, 0x20}},
        // An RPN and an NRPN, each followed by the null; the song's RPN selection left after them.
        chase_case{
            "Parameters",
            {},
            {0xB3, 0x63, 0x01, 0x62, 0x08, 0x06, 0x40, 0xB3, 0x65, 0x00, 0x64, 0x00, 0x06, 0x0C},
            {0xB3, 0x65, 0x00, 0xB3, 0x64, 0x00, 0xB3, 0x06, 0x0C, 0xB3, 0x26, 0x00, 0xB3, 0x65,
             0x7F, 0xB3, 0x64, 0x7F, 0xB3, 0x63, 0x01, 0xB3, 0x62, 0x08, 0xB3, 0x06, 0x40, 0xB3,
             0x26, 0x00, 0xB3, 0x65, 0x7F, 0xB3, 0x64, 0x7F, 0xB3, 0x65, 0x00, 0xB3, 0x64, 0x00}},
        chase_case{"BendAndPressure",
                   {0xE4, 0x00, 0x50},
                   {0xE4, 0x00, 0x50, 0xD4, 0x30, 0xB4, 0x40, 0x7F},
                   {0xB4, 0x40, 0x7F, 0xE4, 0x00, 0x50, 0xD4, 0x30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiChase, AfterTheEndOnlyTheSoundsAreEnded) {
    const midi_chase chase =
        midi_chase_between(state_of({0xC5, 0x01}), state_of({0xB7, 0x07, 0x10}), true);
    EXPECT_EQ(chase.before_gap, (std::vector<uint8_t>{0xB5, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00,
                                                      0xB7, 0x78, 0x00, 0x79, 0x00, 0x7B, 0x00}));
    EXPECT_TRUE(chase.after_gap.empty());
}

} // namespace
