// The playback engine end to end in virtual time: songs from the test builder play through the
// real timer, interpreter and UART into a recording backend, and every byte's start on the line
// is compared with the one the timer's divisor and the line's rate give.
#include "console/channel_strips.h"
#include "line_model.h"
#include "machine/cpu.h"
#include "pc/serial_port.h"
#include "pc/tempo_timer.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/playback.h"
#include "serial_recorder.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include "song_builder.h"
#include <gtest/gtest.h>

namespace {

// A test loads a song, starts it with toggle_playback and runs the service loop in virtual time.
// It then drains the line and compares rec1 with a line_model that has been given the same ticks.
// The comparison has to follow drain(), which shuts the machine down so that the last bytes are in
// the recorder.
class Playback : public ::testing::Test {
  protected:
    serial_recorder rec1, rec2;
    // song_cursor points into this buffer, so it must not be resized while a song is loaded.
    std::vector<uint8_t> image = std::vector<uint8_t>(song_image_size, 0);

    void SetUp() override {
        rec1.clear();
        rec2.clear();
        start_recorded_machine(rec1, rec2);
        reset_program_globals();
        for (auto& s : channel_strips) s.enabled = 1;
        init_meta_handlers();
        install_meta_handlers();
    }
    void TearDown() override {
        // A failed ASSERT can leave a test in mid-song, so playback is stopped while the machine
        // is still running. After drain() the machine is already down, so machine_shutdown has to
        // accept a second call.
        if (playing) stop_playback();
        machine_shutdown();
        reset_program_globals();
    }
    // The song as the store leaves it after its check.
    void load(const song_builder& song, int16_t time_base, int16_t ticks_per_interrupt) {
        // time_base times ticks_per_interrupt should equal the song's division: 120 x 4 = 480 in
        // the burst test, 96 x 1 = 96 elsewhere. The file has to fit into song_image_size bytes.
        const auto file = song.file();
        std::copy(file.begin(), file.end(), image.begin());
        song_length = static_cast<int32_t>(file.size());
        // The first event is at byte 22, behind the 14 bytes of the MThd chunk and the 8 bytes of
        // the MTrk chunk's head.
        song_cursor = song_cursor_t{
            image.data(), image.data() + 22, image.data() + 22, 0, ticks_per_interrupt, 0};
        file_time_base = static_cast<int16_t>(song.division);
        effective_time_base = time_base;
        song_loaded = 1;
    }
    // The console's part: service the song and let time pass, until it stops or time is up.
    void run_until_stopped(machine_time limit = 600 * units_per_second) {
        // limit is a point in machine time, not a duration. It ends the loop for a song that never
        // stops, and the checks after it then fail instead of the test hanging.
        while (playing && machine_now() < limit) {
            service_playback();
            cpu_relax();
        }
    }
    // Unlike the function above, this is meant to return with the song still playing.
    void run_until(machine_time t) {
        while (playing && machine_now() < t) {
            service_playback();
            cpu_relax();
        }
    }
    // Every byte handed over, and the settings after the stop.
    void drain() { machine_shutdown(); }

    void expect_line(const line_model& model) {
        // The sizes must agree before the loop may index both lists. ASSERT leaves only this
        // function, so the calling test goes on with its own checks.
        ASSERT_EQ(rec1.sent.size(), model.sent.size());
        for (size_t i = 0; i < model.sent.size(); ++i) {
            EXPECT_EQ(rec1.sent[i].value, model.sent[i].value) << "byte " << i;
            EXPECT_EQ(rec1.sent[i].start, model.sent[i].start) << "byte " << i;
        }
    }
};

TEST_F(Playback, ASongWithoutSetTempoPlaysAt60AndStopsAfterEndOfTrack) {
    song_builder song;
    song.division = 96;
    song.event(0, {0x90, 0x3C, 0x64}).event(96, {0x80, 0x3C, 0x40}).end(0);
    load(song, 96, 1);
    EXPECT_EQ(toggle_playback(), 1);
    run_until_stopped();
    EXPECT_EQ(playing, 0);
    drain();
    line_model model(96, 1);
    // The first interrupt is tick 1, and an event with delta 0 goes out there. The second follows
    // 96 ticks later, on 97.
    model.play({{1, {0x90, 0x3C, 0x64}}, {97, {0x80, 0x3C, 0x40}}});
    // The model is given the last status on the line and the tick of the stop, which here is that
    // of the last event because End of Track has delta 0.
    model.stop(0x80, 97);
    expect_line(model);
    EXPECT_EQ(tempo_bpm, 60);
    // total_steps adds up the deltas, 0 + 96 + 0, and so is one less than the last tick.
    EXPECT_EQ(total_steps, 96u);
    EXPECT_EQ(song_cursor.end_of_track, 1);
    EXPECT_EQ(channel_strips[0].level_target, 8);
    // Opened at 38400 with the lines on, back at 2400 after the reset messages.
    ASSERT_EQ(rec1.lines.size(), 3u);
    EXPECT_EQ(rec1.lines[1], (serial_line{38400, 8, 'N', 1, true, true}));
    EXPECT_EQ(rec1.lines[2], (serial_line{2400, 8, 'N', 1, true, true}));
    // The rate changes before the first byte and goes back after the last, so the whole output is
    // sent at 38400.
    EXPECT_EQ(rec1.lines_after_bytes[1], 0u);
    EXPECT_EQ(rec1.lines_after_bytes[2], model.sent.size());
}

// The first event's delta time.
class PlaybackFirstEvent : public Playback, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PlaybackFirstEvent, FallsOnTheTickOfItsDelta) {
    const uint32_t first = GetParam();
    song_builder song;
    song.division = 48;
    song.event(first, {0xC0, 0x05}).end(1);
    load(song, 48, 1);
    toggle_playback();
    run_until_stopped();
    drain();
    line_model model(48, 1);
    // Deltas 0 and 1 both fall on tick 1, and 5 falls on tick 5.
    model.play({{first == 0 ? 1 : first, {0xC0, 0x05}}});
    model.stop(0xC0, first == 0 ? 2 : first + 1);
    expect_line(model);
    // The sum of the deltas differs between 0 and 1 even though the event's tick is the same: 1
    // step against 2.
    EXPECT_EQ(total_steps, first + 1);
}

INSTANTIATE_TEST_SUITE_P(Deltas, PlaybackFirstEvent, ::testing::Values(0u, 1u, 5u),
                         [](const auto& info) { return "Delta" + std::to_string(info.param); });

TEST_F(Playback, AChordGoesOutInOneTickInFileOrder) {
    song_builder song;
    song.division = 96;
    // The pairs without a status byte rely on running status: 0x40 belongs to 0x90 and 0x47 to
    // 0x91.
    song.event(10, {0x90, 0x3C, 0x64}).event(0, {0x40, 0x64}).event(0, {0x91, 0x43, 0x64});
    song.event(0, {0x47, 0x64}).end(20);
    load(song, 96, 1);
    toggle_playback();
    run_until_stopped();
    drain();
    line_model model(96, 1);
    // All ten bytes are given as one event, so the model expects them back to back from tick 10.
    model.play({{10, {0x90, 0x3C, 0x64, 0x40, 0x64, 0x91, 0x43, 0x64, 0x47, 0x64}}});
    model.stop(0x91, 30);
    expect_line(model);
    EXPECT_EQ(total_steps, 30u);
}

TEST_F(Playback, FourTicksPerInterruptComeInBursts) {
    song_builder song;
    song.division = 480;
    // Ticks 1, 2, 5, 9, 14 and 16: interrupts 1, 1, 2, 3, 4 and 4.
    song.event(0, {0xC0, 0x01}).event(1, {0xC1, 0x02}).event(3, {0xC2, 0x03});
    song.event(4, {0xC3, 0x04}).event(5, {0xC4, 0x05}).event(2, {0xC5, 0x06}).end(4);
    load(song, 120, 4);
    toggle_playback();
    run_until_stopped();
    drain();
    line_model model(120, 4);
    // The model takes song ticks here, not interrupts. A tick goes out with the interrupt that
    // completes its group of four, so tick 5 waits for interrupt 2, which covers 5 to 8.
    model.play({{1, {0xC0, 0x01}},
                {2, {0xC1, 0x02}},
                {5, {0xC2, 0x03}},
                {9, {0xC3, 0x04}},
                {14, {0xC4, 0x05}},
                {16, {0xC5, 0x06}}});
    model.stop(0xC5, 20);
    expect_line(model);
    // 0 + 1 + 3 + 4 + 5 + 2 + 4 = 19, one less than the stop's tick because the first delta is 0.
    EXPECT_EQ(total_steps, 19u);
    EXPECT_EQ(channel_strips[5].program_target, 6);
}

TEST_F(Playback, SetTempoChangesTheRateFromItsTick) {
    song_builder song;
    song.division = 120;
    // 500000 microseconds a beat are 120 beats a minute, and 250000 further down are 240.
    song.tempo(0, 500000).event(0, {0x90, 0x3C, 0x64}).event(120, {0x3C, 0x00});
    song.tempo(0, 250000).event(120, {0x3E, 0x64}).end(0);
    load(song, 120, 1);
    toggle_playback();
    run_until_stopped();
    drain();
    line_model model(120, 1);
    // The third value is the tempo from that tick on. The entry without bytes stands for the first
    // Set Tempo, which sends nothing down the line.
    model.play(
        {{1, {}, 120}, {1, {0x90, 0x3C, 0x64}}, {121, {0x3C, 0x00}, 240}, {241, {0x3E, 0x64}}});
    model.stop(0x90, 241);
    expect_line(model);
    EXPECT_EQ(tempo_bpm, 240);
    EXPECT_EQ(total_steps, 240u);
}

TEST_F(Playback, ALongSysexHoldsTheSongUpAndItCatchesUpWithoutLosingATick) {
    song_builder song;
    song.division = 96;
    // 400 bytes take about 104 ms, some ten ticks of 10.4 ms at 60 beats per minute.
    std::vector<uint8_t> data(399, 0x11);
    data.push_back(0xF7);
    song.sysex(0, data);
    for (int i = 0; i < 20; ++i) song.event(1, {0xC0, uint8_t(i)});
    song.end(0);
    load(song, 96, 1);
    toggle_playback();
    run_until_stopped();
    drain();
    line_model model(96, 1);
    std::vector<uint8_t> sysex_bytes = {0xF0};
    sysex_bytes.insert(sysex_bytes.end(), data.begin(), data.end());
    std::vector<expected_event> events = {{1, sysex_bytes}};
    for (int i = 0; i < 20; ++i)
        events.push_back({uint32_t(2 + i), {0xC0, uint8_t(i)}}); // status repeated: dropped below
    // Entry 0 is the sysex and entry 1 the first program change, which keeps its status. The other
    // 19 repeat 0xC0 and send only their data byte.
    for (size_t i = 2; i < events.size(); ++i) events[i].bytes.erase(events[i].bytes.begin());
    model.play(events);
    model.stop(0xC0, 21);
    expect_line(model);
    // The program changes held up by the sysex went out in one burst, right behind it ...
    const size_t first_program = 1 + data.size();
    // The sysex takes 401 bytes, so first_program is the index of 0xC0 and program i is at
    // first_program + 1 + i. Programs 0 and 1 are one frame apart, with no gap.
    EXPECT_EQ(rec1.sent[first_program + 2].start, rec1.sent[first_program + 1].start + frame_units);
    // ... and the last ones on their own ticks again.
    const machine_time p = period_units(60, 96);
    // This is program 19, due on tick 2 + 19 = 21.
    EXPECT_EQ(rec1.sent[first_program + 20].start, 21 * p);
    EXPECT_EQ(total_steps, 20u);
}

TEST_F(Playback, AStopInMidSongLeavesTotalStepsAtTheNextEvent) {
    song_builder song;
    song.division = 48;
    song.event(0, {0x90, 0x3C, 0x64}).event(48, {0x3E, 0x64}).event(48, {0x40, 0x64});
    song.event(48, {0x41, 0x64}).end(48);
    load(song, 48, 1);
    toggle_playback();
    const machine_time p = period_units(60, 48);
    // The notes are due on ticks 1, 49, 97 and 145, so two have gone out by now.
    run_until(60 * p); // past tick 49, before tick 97
    EXPECT_EQ(toggle_playback(), 0);
    // The step count already includes the delta of the event being waited for: 0 + 48 + 48 = 96.
    EXPECT_EQ(total_steps, 96u);
    EXPECT_EQ(tempo_bpm, 60);
    drain();
    ASSERT_GE(rec1.sent.size(), 5u);
    // The two notes take 3 + 2 bytes, as the second uses running status.
    EXPECT_EQ(rec1.bytes().size(), 5u + 112u); // notes, then the reset with 0xB0 sent
    EXPECT_EQ(rec1.sent[5].value, 0xB0);
    EXPECT_EQ(rec1.lines.back(), (serial_line{2400, 8, 'N', 1, true, true}));
}

TEST_F(Playback, EachStartPlaysFromTheTopAt60) {
    song_builder song;
    song.division = 96;
    song.event(0, {0xC0, 0x01}).tempo(0, 500000).event(10, {0xC0, 0x02}).end(0);
    load(song, 96, 1);
    // The song is not loaded again, so the second start has to rewind the cursor, the tempo and
    // the step count by itself.
    for (int round = 0; round < 2; ++round) {
        toggle_playback();
        EXPECT_EQ(tempo_bpm, 60);
        run_until_stopped();
        EXPECT_EQ(tempo_bpm, 120);
        EXPECT_EQ(total_steps, 10u);
    }
    drain();
    // Running status carries over from one playback to the next: the stop left 0xBF.
    std::vector<uint8_t> bytes = rec1.bytes();
    // Each round sends 0xC0, 0x01, 0x02 and then the reset, 0xB0 and 111 bytes more. The second
    // round therefore starts at byte 115.
    ASSERT_EQ(bytes.size(), 2u * (4 + 111));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0xC0, 0x01, 0x02, 0xB0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 115, bytes.begin() + 119),
              (std::vector<uint8_t>{0xC0, 0x01, 0x02, 0xB0}));
}

TEST_F(Playback, ATrackCutOffByTheEndOfTheFileStopsThere) {
    song_builder song;
    song.division = 96;
    // The second event ends before its velocity. None of its bytes may reach the line, so the stop
    // still finds 0x90 as the running status, on tick 1 + 5 = 6.
    song.event(0, {0x90, 0x3C, 0x64}).event(5, {0x80, 0x3C}); // no End of Track, note cut off
    load(song, 96, 1);
    toggle_playback();
    run_until_stopped();
    EXPECT_EQ(playing, 0);
    drain();
    line_model model(96, 1);
    model.play({{1, {0x90, 0x3C, 0x64}}});
    model.stop(0x90, 6);
    expect_line(model);
    EXPECT_EQ(total_steps, 5u);
}

TEST_F(Playback, WithoutASongNothingStarts) {
    // The failed start must leave the line alone. The one setting recorded below was there before
    // any playback.
    song_loaded = 0;
    EXPECT_EQ(toggle_playback(), 0);
    EXPECT_EQ(playing, 0);
    service_playback();
    drain();
    EXPECT_TRUE(rec1.sent.empty());
    EXPECT_EQ(rec1.lines.size(), 1u);
}

TEST_F(Playback, TheRunIndicatorBlinksOncePerInterrupt) {
    song_builder song;
    song.division = 48;
    song.end(100);
    load(song, 48, 1);
    // Set before the start, which must not clear it. 250 + 100 goes past the byte's range and ends
    // at 350 - 256 = 94.
    blink_counter = 250;
    toggle_playback();
    run_until_stopped();
    EXPECT_EQ(blink_counter, uint8_t(250 + 100));
}

} // namespace
