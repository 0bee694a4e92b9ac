// Several songs in one run, in virtual time: a capture of three songs, a folder and a playlist,
// the port, the host's keys from a key script, the pause, --loop and --shuffle, a render of two
// songs into one WAV file, and no output opened before a song has loaded.
#include "player_run.h"
#include "session_checks.h"
#include "wav_check.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

struct SessionRun : testing::Test {
    std::string dir = scratch_dir();
    void write(const std::string& name, int channel, int key, int notes) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        marked_song(channel, key, notes).write(dir + "/" + name);
    }
    // The bytes of a render of one song alone.
    std::vector<line_byte> alone(const std::string& name) {
        const player_result r = run_player(dir, {"-o", dir + "/alone.txt", name}, {});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto songs = songs_on_the_line(read_capture_lines(dir + "/alone.txt"));
        EXPECT_EQ(songs.size(), 1u);
        return songs.empty() ? std::vector<line_byte>{} : songs[0];
    }
};

TEST_F(SessionRun, ThreeSongsIntoACaptureEachWithItsStopAndThePortOpenedOnce) {
    write("a.mid", 0, 60, 3);
    write("b.mid", 1, 62, 4);
    write("c.mid", 2, 64, 2);
    const player_result run =
        run_player(dir, {"-o", dir + "/line.txt", "a.mid", "b.mid", "c.mid"}, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = read_capture_lines(dir + "/line.txt");
    // The backend heard the power-on settings once, and then only what the program sent.
    std::vector<std::string> settings;
    for (const capture_line& l : lines)
        if (l.settings) settings.push_back(l.text);
    EXPECT_EQ(settings,
              (std::vector<std::string>{"2400 8N1 -DTR -RTS", "38400 8N1 DTR RTS",
                                        "2400 8N1 DTR RTS", "38400 8N1 DTR RTS", "2400 8N1 DTR RTS",
                                        "38400 8N1 DTR RTS", "2400 8N1 DTR RTS"}));
    const auto songs = songs_on_the_line(lines);
    ASSERT_EQ(songs.size(), 3u);
    uint64_t last_us = 0;
    for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Each song's bytes as it plays alone, each followed by its stop sequence, one song
        // after the other on the machine's one clock.
        const char* const names[] = {"a.mid", "b.mid", "c.mid"};
        const std::vector<line_byte> single = alone(names[n]);
        EXPECT_EQ(byte_values(songs[n]), byte_values(single));
        EXPECT_EQ(last_bytes(songs[n], 112), stop_sequence_bytes());
        ASSERT_FALSE(songs[n].empty());
        EXPECT_GT(songs[n].front().time_us, last_us);
        last_us = songs[n].back().time_us;
        // Each song is timed from its own start as it is alone (to the microsecond a capture
        // rounds each time down to).
        for (size_t i = 1; i < std::min(songs[n].size(), single.size()); ++i)
            EXPECT_NEAR(double(songs[n][i].time_us - songs[n][0].time_us),
                        double(single[i].time_us - single[0].time_us), 1.0)
                << i;
    }
    // Each song's report, preceded by a line naming it.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3 * 7);
    for (const char* line : {"Song 1 of 3: a.mid\nNow Loading...\nTotal Step  120 \n",
                             "Song 2 of 3: b.mid\nNow Loading...\nTotal Step  168 \n",
                             "Song 3 of 3: c.mid\nNow Loading...\nTotal Step  72 \n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

TEST_F(SessionRun, AFolderInNaturalOrderAndAPlaylistWithAMissingEntry) {
    write("songs/10.mid", 2, 64, 1);
    write("songs/2.mid", 1, 62, 1);
    write("songs/1.mid", 0, 60, 1);
    std::ofstream(dir + "/songs/notes.txt") << "not a song";
    const player_result folder = run_player(dir, {"-o", dir + "/folder.txt", "songs"}, {});
    ASSERT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(channels_of(songs_on_the_line(read_capture_lines(dir + "/folder.txt"))),
              (std::vector<int>{0, 1, 2}));
    EXPECT_NE(folder.out.find("Song 3 of 3: songs/10.mid\n"), std::string::npos) << folder.out;

    std::filesystem::create_directories(dir + "/lists");
    std::ofstream(dir + "/lists/mix.m3u") << "#EXTM3U\n"
                                             "# the slow ones first\n"
                                             "../songs/10.mid\r\n"
                                             "\n"
                                             "missing.mid\n"
                                             "../songs/1.mid\n";
    const player_result list = run_player(dir, {"-o", dir + "/list.txt", "lists/mix.m3u"}, {});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(channels_of(songs_on_the_line(read_capture_lines(dir + "/list.txt"))),
              (std::vector<int>{2, 0}));
    // The entry that does not open is one line naming it and why; the list goes on.
    EXPECT_EQ(list.err, "varnolo: cannot open the song: no file 'lists/missing.mid', "
                        "'lists/missing.mid.mid' or 'lists/missing.mid.std' (No such file or "
                        "directory)\n");
    EXPECT_NE(list.out.find("Song 2 of 3: lists/missing.mid\nNow Loading...\nThis is not Format "
                            "0 MIDI File\nSong 3 of 3: songs/1.mid\n"),
              std::string::npos)
        << list.out;

    // Nothing that can be played: status 1, and no output made.
    std::ofstream(dir + "/lists/none.m3u") << "missing.mid\n# nothing else\n";
    const player_result none =
        run_player(dir, {"-o", dir + "/none.txt", "lists/none.m3u", "empty"}, {});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.txt"));
}

TEST_F(SessionRun, PlaylistsThatNameThemselvesEndAtOnceWithEachSongPlayed) {
    write("a.mid", 0, 60, 1);
    write("b.mid", 1, 62, 1);
    // A list holding its own name ten times, then a song.
    std::string self10;
    for (int i = 0; i < 10; ++i) self10 += "self10.m3u\n";
    std::ofstream(dir + "/self10.m3u") << self10 << "a.mid\n";
    const player_result self = run_player(dir, {"-o", dir + "/self.txt", "self10.m3u"}, {});
    ASSERT_EQ(self.status, 0) << self.err;
    EXPECT_EQ(self.err, "varnolo: self10.m3u: the playlist names itself; skipped\n");
    EXPECT_EQ(channels_of(songs_on_the_line(read_capture_lines(dir + "/self.txt"))),
              std::vector<int>{0});

    // Three lists made by `ls` once they are all there: each names all three, with CR LF and
    // blanks about the names as a hand or another system leaves them.
    const std::string ls = "a.m3u\r\n b.m3u\nc.m3u \na.mid\r\n\tb.mid\n";
    for (const char* list : {"/a.m3u", "/b.m3u", "/c.m3u"}) std::ofstream(dir + list) << ls;
    const player_result abc = run_player(dir, {"-o", dir + "/abc.txt", "a.m3u"}, {});
    ASSERT_EQ(abc.status, 0) << abc.err;
    EXPECT_EQ(abc.err, "varnolo: a.m3u: the playlist names itself; skipped\n"
                       "varnolo: b.m3u: the playlist names itself; skipped\n"
                       "varnolo: c.m3u: the playlist names itself; skipped\n");
    EXPECT_EQ(channels_of(songs_on_the_line(read_capture_lines(dir + "/abc.txt"))),
              (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_NE(abc.out.find("Song 6 of 6: b.mid\n"), std::string::npos) << abc.out;
}

TEST_F(SessionRun, ALastArgumentOfDigitsIsThePortAndSoIsPortN) {
    write("a.mid", 0, 60, 1);
    write("b.mid", 1, 62, 1);
    struct port_case {
        std::vector<std::string> args;
        int songs_on_com1, songs_on_com2;
    };
    const port_case cases[] = {
        {{"a.mid", "b.mid", "2"}, 0, 2},  {{"a.mid", "b.mid", "1"}, 2, 0},
        {{"a.mid", "b.mid"}, 2, 0},       {{"--port=2", "a.mid", "b.mid"}, 0, 2},
        {{"--port", "1", "a.mid"}, 1, 0},
    };
    for (const port_case& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> args = {"-p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const player_result run = run_player(dir, args,
                                             {{"VARNOLO_COM1", "capture:" + dir + "/1.txt"},
                                              {"VARNOLO_COM2", "capture:" + dir + "/2.txt"}});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(songs_on_the_line(read_capture_lines(dir + "/1.txt")).size(),
                  size_t(c.songs_on_com1));
        EXPECT_EQ(songs_on_the_line(read_capture_lines(dir + "/2.txt")).size(),
                  size_t(c.songs_on_com2));
    }
}

TEST_F(SessionRun, PgDnPgUpAndPauseFromAKeyScript) {
    write("a.mid", 0, 60, 8);
    write("b.mid", 1, 62, 8);
    write("c.mid", 2, 64, 1);
    // Over a second of a, a second of b, back to a, which is paused for two seconds a second in
    // and then played to its end; then b and c. Space types Space for the program (it does
    // nothing in the main loop).
    const player_result run =
        run_player(dir, {"a.mid", "b.mid", "c.mid"},
                   {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"},
                    {"VARNOLO_KEYS", "+1100ms PgDn +1s PgUp +1s Pause +2s Pause Space"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto songs = songs_on_the_line(read_capture_lines(dir + "/line.txt"));
    ASSERT_EQ(channels_of(songs), (std::vector<int>{0, 1, 0, 1, 2}));
    // Each song cut short is stopped first: its reset goes out.
    for (const auto& song : songs) EXPECT_EQ(last_bytes(song, 112), stop_sequence_bytes());
    EXPECT_EQ(note_ons(read_messages(songs[0]), 0).size(), 2u * 3 - 1); // notes at 0, 0.5, 1 s
    EXPECT_EQ(note_ons(read_messages(songs[1]), 1).size(), 2u * 2);
    // The pause: the notes sounding are ended (All Notes Off on channel 0, the one in use) after
    // the bytes on their way, then nothing for two seconds; then the song goes on where it
    // stood, its running status given again, and each message as far from the one before as
    // when the song plays alone.
    const std::vector<line_byte> again = songs[2];
    const std::vector<line_byte> single = alone("a.mid");
    size_t off = 0;
    while (off + 3 < again.size() &&
           !(again[off].value == 0xB0 && again[off + 1].value == 0x7B && again[off + 2].value == 0))
        ++off;
    ASSERT_LT(off + 3, again.size()) << "no All Notes Off";
    EXPECT_GT(off, 10u);
    for (size_t i = 0; i < off; ++i) EXPECT_EQ(again[i].value, single[i].value) << i;
    EXPECT_EQ(again[off + 3].value, 0x90); // the status again, before the song's data byte
    const uint64_t silence_us = again[off + 3].time_us - again[off + 2].time_us;
    EXPECT_GE(silence_us, 1900000u);
    EXPECT_LE(silence_us, 2100000u);
    std::vector<line_byte> without_pause(again.begin(), again.begin() + long(off));
    without_pause.insert(without_pause.end(), again.begin() + long(off + 3), again.end());
    const auto paused = read_messages(without_pause), alone_messages = read_messages(single);
    ASSERT_EQ(paused.size(), alone_messages.size());
    size_t first_after = 0;
    while (first_after < paused.size() && paused[first_after].time_us < again[off + 3].time_us)
        ++first_after;
    ASSERT_LT(first_after + 4, paused.size());
    for (size_t i = 0; i < paused.size(); ++i) {
        EXPECT_EQ(paused[i].status, alone_messages[i].status) << i;
        EXPECT_EQ(paused[i].data1, alone_messages[i].data1) << i;
        if (i > 0 && i != first_after) {
            EXPECT_NEAR(double(paused[i].time_us - paused[i - 1].time_us),
                        double(alone_messages[i].time_us - alone_messages[i - 1].time_us), 1.0)
                << i;
        }
    }
    // The pause is the one gap: the message after it comes two seconds later than alone.
    const uint64_t late =
        (paused[first_after].time_us - paused[first_after - 1].time_us) -
        (alone_messages[first_after].time_us - alone_messages[first_after - 1].time_us);
    EXPECT_NEAR(double(late), 2000000.0, 60000.0);
}

TEST_F(SessionRun, APauseLetsGoOfTheHoldPedalsAndPutsThemBackOnResume) {
    pedal_song().write(dir + "/pedal.mid");
    const player_result run = run_player(dir, {"-p", "pedal.mid"},
                                         {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"},
                                          {"VARNOLO_KEYS", "+1s Pause +2s Pause"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto songs = songs_on_the_line(read_capture_lines(dir + "/line.txt"));
    ASSERT_EQ(songs.size(), 1u);
    std::vector<uint8_t> values;
    for (const line_byte& b : songs[0]) values.push_back(b.value);
    // The song's first bytes, then at the pause the pedal up and All Notes Off, at the resume
    // the pedal down again, then the second note with its status byte.
    const std::vector<uint8_t> expected_start = {0xC0, 16, 0xB0, 64,   127, 0x90, 60,  100,
                                                 0x80, 60, 64,   0xB0, 64,  0,    123, 0,
                                                 0xB0, 64, 127,  0x90, 64,  100};
    ASSERT_GE(values.size(), expected_start.size());
    EXPECT_EQ(std::vector<uint8_t>(values.begin(), values.begin() + long(expected_start.size())),
              expected_start);
    // Two seconds of silence between the pause's bytes and the pedal put back, then the note
    // half a second later, at its time in the song.
    EXPECT_NEAR(double(songs[0][16].time_us - songs[0][15].time_us), 2e6, 1e5);
    EXPECT_NEAR(double(songs[0][19].time_us - songs[0][16].time_us), 0.5e6, 2e4);
}

// The report's Play Time is the time the song played: a pause is the player's, not the song's.
TEST_F(SessionRun, PlayTimeLeavesOutThePause) {
    write("a.mid", 0, 60, 8); // four seconds
    const auto play_time = [&](const std::string& keys) {
        const player_result run = run_player(dir, {"-p", "a.mid"}, {{"VARNOLO_KEYS", keys}});
        EXPECT_EQ(run.status, 0) << run.err;
        return report_value(run.out, "Play  Time");
    };
    const long unpaused = play_time("");
    EXPECT_EQ(unpaused, 3); // 3.8 s, in whole seconds of the clock
    for (const char* keys : {"+1s Pause +30s Pause", "+1s Pause +30s Pause +1s Pause +5m Pause",
                             "+500ms Pause +2500ms Pause +1s Pause +1500ms Pause"})
        EXPECT_EQ(play_time(keys), unpaused) << keys;
}

TEST_F(SessionRun, LoopEndsAtTheTimeLimitAndShuffleWithASeedGivesTheSameOrders) {
    write("a.mid", 0, 60, 1);
    write("b.mid", 1, 62, 1);
    const player_result loop = run_player(
        dir, {"--loop", "--max-time", "5s", "--com1", "capture:loop.txt", "a.mid", "b.mid"}, {});
    EXPECT_EQ(loop.status, 3);
    EXPECT_EQ(loop.err, "varnolo: --max-time: the song still plays after 5s; ending the run\n");
    const auto looped = channels_of(songs_on_the_line(read_capture_lines(dir + "/loop.txt")));
    ASSERT_GE(looped.size(), 4u);
    // The last song was cut short by the limit, maybe before its first note.
    for (size_t i = 0; i + 1 < looped.size(); ++i) EXPECT_EQ(looped[i], int(i % 2)) << i;

    const char* const names[] = {"s0.mid", "s1.mid", "s2.mid", "s3.mid", "s4.mid", "s5.mid"};
    for (int n = 0; n < 6; ++n) write(names[n], n, 60 + n, 1);
    auto shuffled = [&](const std::string& seed) {
        const player_result r = run_player(dir,
                                           {"--shuffle=" + seed, "--loop", "--max-time", "40s",
                                            "--com1", "capture:s.txt", "s0.mid", "s1.mid", "s2.mid",
                                            "s3.mid", "s4.mid", "s5.mid"},
                                           {});
        EXPECT_EQ(r.status, 3) << r.err;
        std::vector<int> order = channels_of(songs_on_the_line(read_capture_lines(dir + "/s.txt")));
        if (!order.empty() && order.back() < 0) order.pop_back(); // cut before its first note
        return order;
    };
    const std::vector<int> first = shuffled("1234"), second = shuffled("1234");
    ASSERT_GE(first.size(), 18u);
    EXPECT_EQ(first, second);
    // Each pass plays every song once, and the passes have orders of their own.
    std::vector<std::vector<int>> passes;
    for (size_t at = 0; at + 6 <= first.size(); at += 6) {
        passes.emplace_back(first.begin() + long(at), first.begin() + long(at + 6));
        EXPECT_EQ(std::set<int>(passes.back().begin(), passes.back().end()).size(), 6u);
    }
    EXPECT_TRUE(passes[0] != passes[1] || passes[1] != passes[2]);
    EXPECT_NE(first, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));
    EXPECT_NE(shuffled("99"), first);
}

struct SessionWav : WavBackend {};

TEST_F(SessionWav, ARenderOfTwoSongsIntoOneWavFile) {
    marked_song(0, 60, 2).write(dir + "/a.mid"); // notes from 0 to 0.25 s and 0.5 to 0.75 s
    marked_song(1, 67, 2).write(dir + "/b.mid");
    const player_result both = run_player(dir, {"-o", dir + "/both.wav", "a.mid", "b.mid"}, {});
    ASSERT_EQ(both.status, 0) << both.err;
    const player_result first = run_player(dir, {"-o", dir + "/a.wav", "a.mid"}, {});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto s = samples_of(read_text(dir + "/both.wav"));
    const auto a = samples_of(read_text(dir + "/a.wav"));
    // The first song as it sounds alone, up to its end 0.75 s after its start; then the second
    // song's notes; and a second of release at the end of the file.
    const size_t a_end = 2 * frame_of(750 * ms);
    ASSERT_GT(a.size(), a_end);
    ASSERT_GT(s.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + long(a_end), s.begin()));
    const auto sound_at = [&](machine_time from, machine_time to) {
        return rms(s, from, to) > 300;
    };
    // The first song's note has been let go: b's first note is where the sound comes back.
    machine_time b_start = 800 * ms;
    while (b_start < 3 * units_per_second && !sound_at(b_start, b_start + 20 * ms))
        b_start += 10 * ms;
    EXPECT_LT(b_start, 1100 * ms);
    EXPECT_TRUE(sound_at(b_start + 20 * ms, b_start + 200 * ms));
    EXPECT_FALSE(sound_at(b_start + 300 * ms, b_start + 450 * ms));
    EXPECT_TRUE(sound_at(b_start + 520 * ms, b_start + 700 * ms));
    EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'), 2 * 7);
}

TEST_F(SessionRun, NoOutputIsMadeOrChangedBeforeASongHasLoaded) {
    write("good.mid", 0, 60, 1);
    std::ofstream(dir + "/text.mid") << "no MIDI here";
    struct output_case {
        std::vector<std::string> args;
        int status;
        bool written; // the output holds the run's
    };
    const output_case cases[] = {
        {{"-o", "out.txt", "missing.mid"}, 1, false},
        {{"-o", "out.txt", "text.mid"}, 1, false},
        {{"-o", "out.wav", "missing.mid"}, 1, false},
        // A bad first song: the output opens with the second one.
        {{"-o", "out.txt", "missing.mid", "good.mid"}, 0, true},
        {{"-o", "out.txt", "good.mid"}, 0, true},
    };
    for (const output_case& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const std::string out = dir + "/" + c.args[1];
        for (const bool there : {false, true}) {
            std::filesystem::remove(out);
            if (there) std::ofstream(out) << "kept";
            const player_result run = run_player(dir, c.args, {});
            EXPECT_EQ(run.status, c.status) << run.err;
            if (c.written) {
                EXPECT_GT(read_text(out).size(), 100u);
            } else {
                EXPECT_EQ(std::filesystem::exists(out), there);
                if (there) {
                    EXPECT_EQ(read_text(out), "kept");
                }
            }
        }
    }
}

} // namespace
