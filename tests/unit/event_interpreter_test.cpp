// The event interpreter: bytes handed to the serial line, strip targets and cursor moves, event
// by event, with reads bounded by the end of the loaded file.
#include "console/channel_strips.h"
#include "pc/serial_port.h"
#include "pc/tempo_timer.h"
#include "sequencer/event_interpreter.h"
#include "serial_recorder.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include <gtest/gtest.h>

namespace {

// Fixture for tests that dispatch events straight from memory. The code under test works on
// globals (song_cursor, song_length, channel_strips), so SetUp points these at the fixture's own
// image and records what reaches the serial lines.
class Interpreter : public ::testing::Test {
  protected:
    serial_recorder rec1, rec2;
    // song_cursor holds raw pointers into this vector, so it must not be resized or reallocated
    // while a test runs.
    std::vector<uint8_t> image = std::vector<uint8_t>(song_image_size, 0);

    void SetUp() override {
        start_recorded_machine(rec1, rec2);
        // Strips, cursor and tempo are globals shared by the tests, so they are reset both here
        // and in TearDown.
        reset_program_globals();
        uart_open();
        // A strip that is not enabled counts as muted and changes what a note sends, so each test
        // starts with all of them on.
        for (auto& s : channel_strips) s.enabled = 1;
        init_meta_handlers();
        install_meta_handlers();
        song_cursor = song_cursor_t{image.data(), image.data(), image.data(), 0, 1, 0};
    }
    void TearDown() override {
        machine_shutdown();
        reset_program_globals();
    }
    // The loaded file: these bytes from the start of the image, the rest of it left as zeros.
    void load(const std::vector<uint8_t>& bytes) {
        // Copies in place and never grows the image, so a file must fit in song_image_size bytes.
        // A second load in the same test overwrites only its own length: older bytes stay behind
        // it, and song_length alone marks the end.
        std::copy(bytes.begin(), bytes.end(), image.begin());
        song_length = static_cast<int32_t>(bytes.size());
    }
    // Distance of the read position from the start of the image, which equals the event's size
    // when the cursor began there.
    ptrdiff_t moved() const { return song_cursor.read_pos - image.data(); }
    std::vector<uint8_t> line() {
        // Sending takes machine time, so a second is let pass for bytes still on their way to
        // reach the recorder.
        machine_wait_until(machine_now() + units_per_second);
        return rec1.bytes();
    }
};

TEST_F(Interpreter, MetaTableHasThreeHandlersAndAnEndMark) {
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(meta_handlers[i].type, i);
        // Only three types have a handler; for the others the entry exists with a null handler,
        // and the type field always equals the index.
        meta_handler expected = i == 0x2F   ? meta_end_of_track
                                : i == 0x51 ? meta_set_tempo
                                : i == 0x58 ? meta_ignore
                                            : nullptr;
        EXPECT_EQ(meta_handlers[i].handler, expected) << i;
    }
    // Entry 128 lies one past the last valid type, 0x7F, and its 0xFF marks the end of the table.
    EXPECT_EQ(meta_handlers[128].type, 0xFF);
}

// The one strip target an event should change. The default channel, -1, matches no strip, so such
// a case demands that nothing changes.
struct strip_check {
    int channel = -1;
    int16_t channel_strip::*field = nullptr;
    int16_t value = 0;
};

struct event_case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> on_line;
    // Bytes the cursor moves by, which can differ from the number sent: running status adds a byte
    // on the line, and a sysex's length is read but not sent.
    ptrdiff_t size;
    uint8_t running_before = 0;
    strip_check strip{};
    int muted_channel = -1;
    uint8_t end_of_track = 0;
};
// A case prints as its name in the test log.
void PrintTo(const event_case& c, std::ostream* os) {
    *os << c.name;
}

class OneEvent : public Interpreter, public ::testing::WithParamInterface<event_case> {};

TEST_P(OneEvent, SendsCapturesAndMoves) {
    const event_case& c = GetParam();
    load(c.file);
    song_cursor.running_status = c.running_before;
    if (c.muted_channel >= 0) channel_strips[c.muted_channel].enabled = 0;
    // No case expects a level of 7, so any write shows. With 0 instead, a muted note setting the
    // level to 0 would look the same as a note-on of velocity 0, which leaves it alone.
    for (auto& s : channel_strips) s.level_target = 7; // to see which a note changes
    dispatch_event(song_cursor);
    EXPECT_EQ(line(), c.on_line);
    EXPECT_EQ(moved(), c.size);
    EXPECT_EQ(song_cursor.end_of_track, c.end_of_track);
    for (int ch = 0; ch < 16; ++ch) {
        const channel_strip& s = channel_strips[ch];
        // Compares one target of this strip with the case's value if the case names that channel
        // and field, and otherwise with its value before the event. Running it for all 16 channels
        // also catches writes to the wrong strip.
        auto expect = [&](int16_t channel_strip::*field, int16_t untouched) {
            const bool checked = c.strip.channel == ch && c.strip.field == field;
            EXPECT_EQ(s.*field, checked ? c.strip.value : untouched) << "channel " << ch;
        };
        expect(&channel_strip::level_target, 7);
        expect(&channel_strip::volume_target, 0);
        expect(&channel_strip::pan_target, 0);
        expect(&channel_strip::program_target, 0);
    }
}

const auto level = &channel_strip::level_target;
const auto volume = &channel_strip::volume_target;
const auto pan = &channel_strip::pan_target;
const auto program = &channel_strip::program_target;

// The level is the velocity divided by 12, rounded down: 100 gives 8, 11 gives 0, 127 gives 10.
// Channel messages lose the top bit of their data bytes (0xE4 goes out as 0x64), while sysex data
// is sent unchanged. Muting turns a note-on's velocity into 0 but lets note-offs, controllers and
// programs through. In the cut-off cases the cursor stops at the end of the file and end_of_track
// becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Events, OneEvent,
    ::testing::Values(
        event_case{"note_on", {0x93, 0x3C, 0x64}, {0x93, 0x3C, 0x64}, 3, 0, {3, level, 8}},
        event_case{"note_on_velocity_11", {0x90, 0x3C, 11}, {0x90, 0x3C, 11}, 3, 0, {0, level, 0}},
        event_case{"note_on_velocity_12", {0x90, 0x3C, 12}, {0x90, 0x3C, 12}, 3, 0, {0, level, 1}},
        event_case{
            "note_on_velocity_120", {0x9F, 0x3C, 120}, {0x9F, 0x3C, 120}, 3, 0, {15, level, 10}},
        event_case{
            "note_on_velocity_127", {0x90, 0x3C, 127}, {0x90, 0x3C, 127}, 3, 0, {0, level, 10}},
        event_case{"note_on_masked", {0x90, 0xBC, 0xE4}, {0x90, 0x3C, 0x64}, 3, 0, {0, level, 8}},
        event_case{"note_on_muted", {0x93, 0x3C, 0x40}, {0x93, 0x3C, 0x00}, 3, 0, {3, level, 0}, 3},
        event_case{"note_on_velocity_0", {0x93, 0x3C, 0x00}, {0x93, 0x3C, 0x00}, 3},
        event_case{"note_on_velocity_0_muted", {0x93, 0x3C, 0x00}, {0x93, 0x3C, 0x00}, 3, 0, {}, 3},
        event_case{"note_off_muted", {0x83, 0x3C, 0x40}, {0x83, 0x3C, 0x40}, 3, 0, {}, 3},
        event_case{"volume_masked", {0xB2, 0x07, 0x85}, {0xB2, 0x07, 0x05}, 3, 0, {2, volume, 5}},
        event_case{
            "volume_muted", {0xB2, 0x07, 0x50}, {0xB2, 0x07, 0x50}, 3, 0, {2, volume, 0x50}, 2},
        event_case{"pan", {0xB1, 0x0A, 0x40}, {0xB1, 0x0A, 0x40}, 3, 0, {1, pan, 0x40}},
        event_case{"other_controller", {0xB1, 0x0B, 0x40}, {0xB1, 0x0B, 0x40}, 3},
        event_case{"aftertouch", {0xA4, 0x3C, 0x10}, {0xA4, 0x3C, 0x10}, 3},
        event_case{"pitch_bend", {0xE0, 0x00, 0xC0}, {0xE0, 0x00, 0x40}, 3},
        event_case{"program", {0xC5, 0x93}, {0xC5, 0x13}, 2, 0, {5, program, 0x13}},
        event_case{"program_muted", {0xC5, 0x10}, {0xC5, 0x10}, 2, 0, {5, program, 0x10}, 5},
        event_case{"channel_pressure", {0xD0, 0x40}, {0xD0, 0x40}, 2},
        event_case{"running_note", {0x3E, 0x40}, {0x90, 0x3E, 0x40}, 2, 0x90, {0, level, 5}},
        event_case{"running_program", {0x05}, {0xC1, 0x05}, 1, 0xC1, {1, program, 5}},
        event_case{"data_before_any_status", {0x40, 0x40, 0x40}, {}, 1},
        event_case{"sysex", {0xF0, 0x03, 0x43, 0x92, 0xF7}, {0xF0, 0x43, 0x92, 0xF7}, 5},
        event_case{"sysex_empty", {0xF0, 0x00}, {0xF0}, 2},
        event_case{"meta_text", {0xFF, 0x03, 0x02, 0x41, 0x42}, {}, 5},
        event_case{"meta_7f", {0xFF, 0x7F, 0x01, 0x00}, {}, 4},
        event_case{"meta_80", {0xFF, 0x80, 0x00}, {}, 3},
        event_case{"meta_ff", {0xFF, 0xFF, 0x01, 0x2F}, {}, 4},
        event_case{"time_signature", {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}, {}, 7},
        event_case{"end_of_track", {0xFF, 0x2F, 0x00}, {}, 3, 0, {}, -1, 1},
        event_case{"song_position", {0xF2, 0x01, 0x02}, {}, 3},
        event_case{"song_select", {0xF3, 0x01}, {}, 2},
        event_case{"end_of_exclusive", {0xF7, 0x00}, {}, 1},
        event_case{"clock", {0xF8, 0x00}, {}, 1}, event_case{"undefined_f1", {0xF1, 0x00}, {}, 1},
        event_case{"active_sensing", {0xFE, 0x00}, {}, 1},
        // Cut off by the end of the file: the track ends there and nothing is sent.
        event_case{"cut_note", {0x90, 0x3C}, {}, 2, 0, {}, -1, 1},
        event_case{"cut_running_note", {0x3C}, {}, 1, 0x90, {}, -1, 1},
        event_case{"cut_program", {0xC0}, {}, 1, 0, {}, -1, 1},
        event_case{"cut_sysex_data", {0xF0, 0x05, 0x01, 0x02}, {}, 4, 0, {}, -1, 1},
        event_case{"cut_sysex_length", {0xF0, 0x81}, {}, 2, 0, {}, -1, 1},
        event_case{"long_sysex_length", {0xF0, 0x82, 0x80, 0x00, 0x01}, {}, 5, 0, {}, -1, 1},
        event_case{"cut_meta_type", {0xFF}, {}, 1, 0, {}, -1, 1},
        event_case{"cut_meta_length", {0xFF, 0x51}, {}, 2, 0, {}, -1, 1},
        event_case{"cut_meta_data", {0xFF, 0x01, 0x05, 0x41}, {}, 4, 0, {}, -1, 1},
        event_case{"long_meta_length", {0xFF, 0x01, 0x82, 0x80, 0x00}, {}, 5, 0, {}, -1, 1},
        event_case{"cut_song_position", {0xF2, 0x01}, {}, 2, 0, {}, -1, 1},
        event_case{"nothing_left", {}, {}, 0, 0, {}, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Interpreter, VariableLengthQuantities) {
    struct varlen_case {
        std::vector<uint8_t> bytes;
        uint32_t value;
    };
    // Each byte adds seven bits, high group first, so 0x81 0x00 is 1 * 128 + 0. In the six-byte
    // case the leading 1 is shifted out of the 32 bits and only the 5 is left.
    for (const auto& c : std::vector<varlen_case>{{{0x00}, 0},
                                                  {{0x7F}, 127},
                                                  {{0x81, 0x00}, 128},
                                                  {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
                                                  {{0x81, 0x80, 0x80, 0x80, 0x01}, (1u << 28) + 1},
                                                  {{0x81, 0x80, 0x80, 0x80, 0x80, 0x05}, 5}}) {
        load(c.bytes);
        image[c.bytes.size()] = 0x55; // the next byte, not part of the quantity
        // The extra byte counts as part of the file, so a read that goes one too far shows in the
        // pointer.
        song_length = static_cast<int32_t>(c.bytes.size() + 1);
        uint8_t* p = image.data();
        EXPECT_EQ(read_varlen(p), c.value);
        EXPECT_EQ(p - image.data(), static_cast<ptrdiff_t>(c.bytes.size()));
        EXPECT_EQ(song_cursor.end_of_track, 0);
    }
    // The byte after these two is still 0x80 from the last case, so only song_length can stop the
    // read here.
    load({0x81, 0x80}); // cut off
    uint8_t* p = image.data();
    // A cut-off quantity gives 0, not the 128 its two bytes add up to so far.
    EXPECT_EQ(read_varlen(p), 0u);
    EXPECT_EQ(p, image.data() + 2);
    EXPECT_EQ(song_cursor.end_of_track, 1);
}

TEST_F(Interpreter, RunningStatusInTheFileAndOnTheLine) {
    // A note, a note by running status, a meta event, another, a sysex, another.
    load({0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00,
          0x40, 0x41, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x43, 0x00, 0x00});
    for (int event = 0; event < 6; ++event) {
        dispatch_event(song_cursor);
        // Steps over the delta time between events, moving the cursor itself.
        read_varlen(song_cursor.read_pos);
    }
    // The line has a running status of its own: 0x90 is not repeated for the second and third
    // notes, as a meta event sends nothing, but it is sent again after the sysex.
    EXPECT_EQ(line(), (std::vector<uint8_t>{0x90, 0x3C, 0x40, 0x3E, 0x40, 0x40, 0x41, 0xF0, 0xF7,
                                            0x90, 0x43, 0x00}));
    // In the file, the running status outlasts both the meta event and the sysex.
    EXPECT_EQ(song_cursor.running_status, 0x90);
    EXPECT_EQ(song_cursor.end_of_track, 0);
}

TEST_F(Interpreter, ALongSysexIsSentWholeAsStored) {
    // The length is 2 * 16384 + 0x38 * 128 + 0x40 = 40000, more than a signed 16-bit count can
    // hold.
    std::vector<uint8_t> file = {0xF0, 0x82, 0xB8, 0x40}; // 40000 = 0x9C40
    // The pattern includes bytes of 0x80 and above, so masking the data would show.
    for (int i = 0; i < 40000; ++i) file.push_back(static_cast<uint8_t>(i * 7));
    file.push_back(0x00);
    load(file);
    dispatch_event(song_cursor);
    EXPECT_EQ(moved(), 4 + 40000);
    EXPECT_EQ(song_cursor.end_of_track, 0);
    const auto sent = line();
    // Asserted, because the comparison below walks the whole of sent against the file and needs
    // the sizes to agree.
    ASSERT_EQ(sent.size(), 40001u);
    EXPECT_EQ(sent[0], 0xF0);
    EXPECT_TRUE(std::equal(sent.begin() + 1, sent.end(), file.begin() + 4));
}

TEST_F(Interpreter, SetTempo) {
    struct tempo_case {
        std::vector<uint8_t> file;
        // 60000000 divided by the three-byte tempo, rounded down: 600001 gives 99. A result that
        // does not fit in 16 signed bits is ignored, so 1832 (32751) is the smallest tempo taken.
        int16_t bpm; // 0: ignored, the tempo stays as it was
        ptrdiff_t size;
    };
    // The tempo is taken from the three bytes after the length whatever the length says, while the
    // cursor moves by the length: with length 0 the tempo becomes 120 but the cursor moves only 3.
    for (const auto& c : std::vector<tempo_case>{
             {{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 120, 6},      // 500000
             {{0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, 60, 6},       // 1000000
             {{0xFF, 0x51, 0x03, 0x09, 0x27, 0xC1}, 99, 6},       // 600001
             {{0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, 3, 6},        // 16777215
             {{0xFF, 0x51, 0x03, 0x00, 0x07, 0x28}, 32751, 6},    // 1832
             {{0xFF, 0x51, 0x00, 0x07, 0xA1, 0x20}, 120, 3},      // length 0: bytes after it
             {{0xFF, 0x51, 0x04, 0x0F, 0x42, 0x40, 0x00}, 60, 7}, // length 4
             {{0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, 0, 6},        // no tempo
             {{0xFF, 0x51, 0x03, 0x00, 0x07, 0x27}, 0, 6},        // 1831: 32768 bpm
             {{0xFF, 0x51, 0x03, 0x00, 0x00, 0x01}, 0, 6},        // 1: 60000000 bpm
             {{0xFF, 0x51, 0x00, 0x07, 0xA1}, 0, 3}}) {           // tempo cut off by the end
        song_cursor.read_pos = image.data();
        song_cursor.end_of_track = 0;
        load(c.file);
        // No case works out to 77, so finding it afterwards means the event was ignored.
        set_tempo_timer(77);
        dispatch_event(song_cursor);
        // Adding 0 turns the bytes into ints, so that a failure prints numbers and not characters.
        EXPECT_EQ(tempo_bpm, c.bpm ? c.bpm : 77) << c.file[3] + 0 << " " << c.file[4] + 0;
        EXPECT_EQ(moved(), c.size);
        // Even the tempo cut off by the end leaves the track running, since its length of 0 fits
        // in the file.
        EXPECT_EQ(song_cursor.end_of_track, 0);
    }
    EXPECT_TRUE(line().empty());
}

TEST_F(Interpreter, AFileLongerThanTheImageEndsWhereTheImageEnds) {
    // The last event of the image is a note whose end would lie past it.
    load({});
    // The claimed length goes past the buffer, so the reads have to be bounded by the image size
    // as well as by song_length.
    song_length = song_image_size + 1000;
    image[song_image_size - 2] = 0x90;
    image[song_image_size - 1] = 0x3C;
    // Only the status and the key fit; the velocity would be read from just outside the vector.
    song_cursor.read_pos = image.data() + song_image_size - 2;
    dispatch_event(song_cursor);
    EXPECT_EQ(song_cursor.end_of_track, 1);
    EXPECT_EQ(song_cursor.read_pos, image.data() + song_image_size);
    EXPECT_TRUE(line().empty());
}

} // namespace
