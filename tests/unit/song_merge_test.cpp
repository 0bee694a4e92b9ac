// The format 1 to format 0 track merge: merged bytes against bytes written out by hand, the
// header reader, the varnolo-merge tool, and a merged song played by the player.
#include "host/song_merge.h"
#include "player_checks.h"
#include "song_builder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

song_builder track(std::initializer_list<uint8_t> raw) {
    song_builder t;
    t.raw(raw);
    return t;
}

// A format 0 file of one track chunk holding these bytes, division 96.
bytes format0(const bytes& track_bytes, uint16_t division = 96) {
    song_builder t;
    t.track = track_bytes;
    return song_builder::file_of(0, division, {t});
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct merge_case {
    const char* name;
    bytes file;
    bytes expected_track; // the merged track's bytes
};

std::vector<merge_case> merge_cases() {
    bytes sysex_130(130);
    for (size_t i = 0; i < sysex_130.size(); ++i) sysex_130[i] = static_cast<uint8_t>(i & 0x7F);
    std::vector<merge_case> cases = {
        {"ties between tracks go to the earlier track, whatever the channel",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0xC2, 0x05, 0x0A, 0x92, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x00, 0xC0, 0x06, 0x0A, 0x90, 0x40, 0x50, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x0A, 0x91, 0x43, 0x50, 0x00, 0xFF, 0x2F, 0x00})}),
         {0x00, 0xC2, 0x05, 0x00, 0xC0, 0x06, 0x0A, 0x92, 0x3C, 0x64, 0x00,
          0x90, 0x40, 0x50, 0x00, 0x91, 0x43, 0x50, 0x00, 0xFF, 0x2F, 0x00}},
        {"ties within a track keep file order",
         song_builder::file_of(1, 96,
                               {track({0x05, 0xC0, 0x01, 0x00, 0x90, 0x3C, 0x64, 0x00, 0xB0, 0x07,
                                       0x64, 0x00, 0xA0, 0x3C, 0x10, 0x00, 0xFF, 0x2F, 0x00}),
                                track({0x00, 0xB1, 0x07, 0x50, 0x05, 0xC1, 0x02, 0x00, 0x91, 0x3C,
                                       0x64, 0x00, 0xFF, 0x2F, 0x00})}),
         {0x00, 0xB1, 0x07, 0x50, 0x05, 0xC0, 0x01, 0x00, 0x90, 0x3C,
          0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xA0, 0x3C, 0x10, 0x00,
          0xC1, 0x02, 0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}},
        {"running status is written out, per track, lasting across a meta event",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0x90, 0x3C, 0x64, 0x10, 0x3E, 0x64, 0x05, 0xFF, 0x01, 0x01, 0x61,
                     0x05, 0x3C, 0x00, 0x00, 0xC0, 0x07, 0x02, 0x08, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x00, 0x91, 0x40, 0x64, 0x08, 0x40, 0x00, 0x10, 0xE1, 0x00, 0x40, 0x01, 0x7F,
                     0x7F, 0x00, 0xFF, 0x2F, 0x00})}),
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x40, 0x64, 0x08, 0x91, 0x40, 0x00, 0x08, 0x90, 0x3E,
          0x64, 0x05, 0xFF, 0x01, 0x01, 0x61, 0x03, 0xE1, 0x00, 0x40, 0x01, 0xE1, 0x7F, 0x7F, 0x01,
          0x90, 0x3C, 0x00, 0x00, 0xC0, 0x07, 0x02, 0xC0, 0x08, 0x00, 0xFF, 0x2F, 0x00}},
        {"data bytes are cut to seven bits, as the player sends them",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0x90, 0x3C, 0xE4, 0x00, 0xC0, 0x85}), track({0x00, 0xFF, 0x2F, 0x00})}),
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00}},
        {"a data byte with no running status in its own track is stepped over",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x05, 0x40, 0x02, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00})}),
         {0x00, 0x90, 0x3C, 0x64, 0x07, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00}},
        {"system exclusive in both forms keeps its length and bytes",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x64,
                     0x0A, 0xF7, 0x02, 0xF3, 0x01, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
              song_builder{}.sysex(0x0A, sysex_130).event(0, {0xFF, 0x2F, 0x00})}),
         concat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x64, 0x0A,
                  0xF7, 0x02, 0xF3, 0x01, 0x00, 0x90, 0x3C, 0x00, 0x00, 0xF0, 0x81, 0x02},
                 sysex_130,
                 {0x00, 0xFF, 0x2F, 0x00}})},
        {"the tempo track goes first at every tick it shares",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
                     0x18, 0x08, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00}),
              track({0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF,
                     0x2F, 0x00})}),
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
          0x18, 0x08, 0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x51, 0x03,
          0x0F, 0x42, 0x40, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        {"a meta event and notes at one tick: track order, then file order",
         song_builder::file_of(1, 96,
                               {track({0x00, 0x90, 0x3C, 0x64, 0x30, 0x80, 0x3C, 0x00, 0x00, 0xFF,
                                       0x06, 0x02, 0x41, 0x42, 0x00, 0xFF, 0x2F, 0x00}),
                                track({0x30, 0xFF, 0x06, 0x01, 0x43, 0x00, 0x91, 0x40, 0x64, 0x00,
                                       0xFF, 0x2F, 0x00})}),
         {0x00, 0x90, 0x3C, 0x64, 0x30, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x06, 0x02, 0x41, 0x42,
          0x00, 0xFF, 0x06, 0x01, 0x43, 0x00, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00}},
        {"one End of Track, at the latest end; what follows an End of Track is dropped",
         song_builder::file_of(
             1, 96,
             {track({0x00, 0x90, 0x3C, 0x64, 0x0A, 0x80, 0x3C, 0x00, 0x81, 0x48, 0xFF, 0x2F,
                     0x00}), // ends at 10 + 200
              track({0x64, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x91, 0x45, 0x64}),
              track({0x81, 0x16, 0x92, 0x48, 0x64})}), // no End of Track: last event at 150
         {0x00, 0x90, 0x3C, 0x64, 0x0A, 0x80, 0x3C, 0x00, 0x5A, 0x91,
          0x40, 0x64, 0x32, 0x92, 0x48, 0x64, 0x3C, 0xFF, 0x2F, 0x00}},
        {"a track without End of Track may end last",
         song_builder::file_of(1, 96,
                               {track({0x00, 0x90, 0x3C, 0x64, 0x0A, 0xFF, 0x2F, 0x00}),
                                track({0x82, 0x2C, 0x91, 0x40, 0x00})}), // at 300
         {0x00, 0x90, 0x3C, 0x64, 0x82, 0x2C, 0x91, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"a final event cut off by the end of the file is dropped whole",
         song_builder::file_of(1, 96,
                               {track({0x00, 0x90, 0x3C, 0x64, 0x05, 0xFF, 0x2F, 0x00}),
                                track({0x00, 0x91, 0x40, 0x64, 0x10, 0x91, 0x42})}),
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x40, 0x64, 0x05, 0xFF, 0x2F, 0x00}},
        {"a cut-off sysex, meta and delta time each end their track",
         song_builder::file_of(1, 96,
                               {track({0x00, 0x90, 0x3C, 0x64, 0x02, 0xF0, 0x0A, 0x01, 0x02}),
                                track({0x01, 0x91, 0x40, 0x64, 0x02, 0xFF, 0x01, 0x05, 0x41}),
                                track({0x03, 0x92, 0x41, 0x64, 0x83, 0x81})}),
         {0x00, 0x90, 0x3C, 0x64, 0x01, 0x91, 0x40, 0x64, 0x02, 0x92, 0x41, 0x64, 0x00, 0xFF, 0x2F,
          0x00}},
    };

    // Many ties: an ordering that is not stable would mix the tracks' controller changes.
    song_builder many0, many1;
    bytes many_expected = {0x00, 0x90, 0x3C, 0x64};
    many0.event(0, {0x90, 0x3C, 0x64});
    for (uint8_t n = 0; n < 40; ++n) {
        many0.event(n == 0 ? 5 : 0, {0xB0, n, uint8_t(127 - n)});
        many1.event(n == 0 ? 5 : 0, {0xB1, n, n});
    }
    for (int channel = 0; channel < 2; ++channel)
        for (uint8_t n = 0; n < 40; ++n)
            many_expected.insert(many_expected.end(),
                                 {uint8_t(channel == 0 && n == 0 ? 5 : 0), uint8_t(0xB0 + channel),
                                  n, uint8_t(channel == 0 ? 127 - n : n)});
    many_expected.insert(many_expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    cases.push_back({"many ties keep track order and file order",
                     song_builder::file_of(1, 96, {many0, many1}), many_expected});

    // A chunk whose length cuts its last event short, then one the length says is next; an
    // unknown chunk between them holding the bytes of a track chunk; a header of 8 bytes.
    bytes odd = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 3, 0x01, 0xE0, 0xAA, 0xBB};
    song_builder::put_chunk(odd, "MTrk", {0x00, 0x90, 0x3C, 0x64, 0x10, 0x90, 0x3E});
    song_builder::put_chunk(odd, "XFIH", {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0x93, 0x30, 0x30});
    song_builder::put_chunk(odd, "MTrk", {0x08, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    odd.insert(odd.end(), {'M', 'T', 'r'}); // a chunk header cut short
    cases.push_back({"chunks are walked by their lengths and bounded by them",
                     odd,
                     {0x00, 0x90, 0x3C, 0x64, 0x08, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00}});

    // A track chunk whose length runs past the end of the file.
    bytes long_chunk = song_builder::file_of(
        1, 96, {track({0x00, 0xFF, 0x2F, 0x00}), track({0x00, 0x91, 0x40, 0x64, 0x06, 0x81})});
    long_chunk[long_chunk.size() - 10] = 0x40; // the second chunk's length, now 0x40000006
    cases.push_back({"a chunk longer than the file ends with the file",
                     long_chunk,
                     {0x00, 0x91, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00}});
    return cases;
}

TEST(MergeTracks, MergesEachCaseToTheBytesExpected) {
    for (const merge_case& c : merge_cases()) {
        bytes merged = {0xEE};
        std::string error;
        ASSERT_TRUE(merge_tracks(c.file, merged, error)) << c.name << ": " << error;
        const uint16_t division = uint16_t(c.file[12] << 8 | c.file[13]);
        EXPECT_EQ(merged, format0(c.expected_track, division)) << c.name;
    }
}

TEST(MergeTracks, KeepsTheDivisionAsStored) {
    // 25 frames a second, 40 ticks a frame: the SMPTE form, a negative first byte.
    const bytes file = song_builder::file_of(1, 0xE728, {track({0x00, 0xFF, 0x2F, 0x00})});
    bytes merged;
    std::string error;
    ASSERT_TRUE(merge_tracks(file, merged, error)) << error;
    EXPECT_EQ(merged, format0({0x00, 0xFF, 0x2F, 0x00}, 0xE728));
}

TEST(MergeTracks, RefusesWhatItCannotMergeWithAReason) {
    const bytes tracks2 = song_builder::file_of(1, 96, {track({0x00, 0xFF, 0x2F, 0x00})});
    auto with_format = [&](uint8_t format) {
        bytes file = tracks2;
        file[9] = format;
        return file;
    };
    bytes short_header = tracks2;
    short_header[7] = 5;
    bytes header_past_end(tracks2.begin(), tracks2.begin() + 14);
    header_past_end[7] = 7;
    const struct {
        bytes file;
        std::string error;
    } cases[] = {
        {{}, "not a Standard MIDI File"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D', 0, 0, 0, 0},
         "not a Standard MIDI File"},
        {bytes(tracks2.begin(), tracks2.begin() + 13), "not a Standard MIDI File"},
        {short_header, "not a Standard MIDI File"},
        {header_past_end, "not a Standard MIDI File"},
        {with_format(0), "format 0 has one track already"},
        {with_format(2), "format 2 is not merged"},
        {with_format(7), "format 7 is not merged"},
        {bytes(tracks2.begin(), tracks2.begin() + 14), "no track chunks"},
        {concat(
             {bytes(tracks2.begin(), tracks2.begin() + 14), {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0}}),
         "no track chunks"},
    };
    for (const auto& c : cases) {
        bytes merged = {0xEE};
        std::string error;
        EXPECT_FALSE(merge_tracks(c.file, merged, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(merged, bytes{0xEE}) << c.error;
    }
}

TEST(MergeTracks, RefusesGapsTooLongForOneTrack) {
    // Two deltas of 0x0FFFFFFF around a byte that is stepped over: the note lies 2 * 0x0FFFFFFF
    // ticks after the first track's event, more than a delta time holds.
    const bytes file = song_builder::file_of(
        1, 96,
        {track({0x00, 0x90, 0x3C, 0x64}),
         track({0xFF, 0xFF, 0xFF, 0x7F, 0xF4, 0xFF, 0xFF, 0xFF, 0x7F, 0x91, 0x40, 0x64})});
    bytes merged;
    std::string error;
    EXPECT_FALSE(merge_tracks(file, merged, error));
    EXPECT_EQ(error, "events lie too far apart for one track");
}

TEST(MergeHeader, CountsTheTrackChunksPresent) {
    bytes file = song_builder::file_of(1, 480, {track({0x00, 0xFF, 0x2F, 0x00})}, 3);
    song_builder::put_chunk(file, "XFIH", {1, 2, 3});
    song_builder::put_chunk(file, "MTrk", {0x00, 0xFF, 0x2F, 0x00});
    midi_header header;
    ASSERT_TRUE(read_midi_header(file, header));
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.tracks_declared, 3);
    EXPECT_EQ(header.division, 480);
    EXPECT_EQ(header.track_chunks, 2);

    ASSERT_TRUE(read_midi_header(song_builder::file_of(0, 0xE250, {}), header));
    EXPECT_EQ(header.format, 0);
    EXPECT_EQ(header.division, int16_t(-7600));
    EXPECT_EQ(header.track_chunks, 0);

    midi_header untouched;
    untouched.format = 9;
    EXPECT_FALSE(read_midi_header(bytes(file.begin(), file.begin() + 12), untouched));
    EXPECT_EQ(untouched.format, 9);
}

// The varnolo-merge tool run as a user would run it.
player_result run_merge(const std::string& dir, const std::vector<std::string>& args) {
    const std::string out_path = dir + "/tool-out.txt", err_path = dir + "/tool-err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
            !freopen(err_path.c_str(), "wb", stderr))
            _exit(127);
        std::vector<std::string> copies(args);
        std::string exe = VARNOLO_MERGE_EXE;
        std::vector<char*> argv = {exe.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_text(out_path),
            read_text(err_path)};
}

size_t line_count(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MergeTool, WritesTheMergedFile) {
    const std::string dir = scratch_dir();
    const merge_case c = merge_cases()[0];
    song_builder::write_bytes(dir + "/in.mid", c.file);
    const auto r = run_merge(dir, {"in.mid", "out.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string written = read_text(dir + "/out.mid");
    EXPECT_EQ(bytes(written.begin(), written.end()), format0(c.expected_track));

    // In place: the input is read whole before the output is written.
    EXPECT_EQ(run_merge(dir, {"--", "in.mid", "in.mid"}).status, 0);
    EXPECT_EQ(read_text(dir + "/in.mid"), written);
}

TEST(MergeTool, AnswersHelpAndRefusesBadUsage) {
    const std::string dir = scratch_dir();
    for (const char* help : {"--help", "-h"}) {
        const auto r = run_merge(dir, {help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: varnolo-merge IN OUT\n", 0), 0u) << help;
        EXPECT_EQ(r.err, "") << help;
    }
    const std::vector<std::vector<std::string>> bad = {
        {}, {"in.mid"}, {"a.mid", "b.mid", "c.mid"}, {"--bogus", "a.mid", "b.mid"}, {"-x"}};
    for (const auto& args : bad) {
        const auto r = run_merge(dir, args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count(r.err), 2u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.mid"));
}

TEST(MergeTool, NamesTheFileAndTheReasonOnFailure) {
    const std::string dir = scratch_dir();
    song_builder::write_bytes(dir + "/text.mid", {'h', 'e', 'l', 'l', 'o'});
    song_builder::write_bytes(dir + "/good.mid", merge_cases()[0].file);
    song_builder::write_bytes(dir + "/kept.mid", {1, 2, 3});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"text.mid", "kept.mid"}, "varnolo-merge: text.mid: not a Standard MIDI File\n"},
        {{"missing.mid", "kept.mid"}, "varnolo-merge: missing.mid: No such file or directory\n"},
        {{".", "kept.mid"}, "varnolo-merge: .: Is a directory\n"},
        {{"good.mid", "no/such/out.mid"},
         "varnolo-merge: no/such/out.mid: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_merge(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_text(dir + "/kept.mid"), std::string("\1\2\3")) << c.err;
    }
}

// Two tracks on two channels, a quarter second apart: the merged file plays both; the file as
// it was plays only the first track, which is all the player reads of it.
TEST(MergePlayback, PlaysTheNotesOfBothTracks) {
    const std::string dir = scratch_dir();
    song_builder first, second;
    second.event(24, {0xC1, 0x05});
    for (int i = 0; i < 8; ++i) {
        first.event(i == 0 ? 0 : 24, {0x90, 60, 100}).event(24, {0x80, 60, 0});
        second.event(i == 0 ? 0 : 24, {0x91, uint8_t(64 + i), 90}).event(24, {0x81, 64, 0});
    }
    first.end(0);
    second.end(0);
    const bytes format1 = song_builder::file_of(1, 96, {first, second});
    bytes merged;
    std::string error;
    ASSERT_TRUE(merge_tracks(format1, merged, error)) << error;

    auto play = [&](const bytes& song) {
        song_builder::write_bytes(dir + "/song.mid", song);
        const auto r =
            run_player(dir, {"song.mid"},
                       {{"VARNOLO_KEYS", "F10 +5s F9 y"}, {"VARNOLO_COM1", "capture:line.txt"}});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_messages(read_capture(dir + "/line.txt"));
    };
    const auto all = play(merged);
    const auto ons0 = note_ons(all, 0), ons1 = note_ons(all, 1);
    ASSERT_EQ(ons0.size(), 8u);
    ASSERT_EQ(ons1.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ons0[i].data1, 60);
        EXPECT_EQ(ons1[i].data1, 64 + i);
        EXPECT_EQ(ons1[i].data2, 90);
        // 96 ticks a second at the starting tempo: the second track's note 24 ticks later.
        const auto apart_us = int64_t(ons1[i].time_us) - int64_t(ons0[i].time_us);
        EXPECT_NEAR(apart_us, 250000, 5000) << i;
    }
    bool program_sent = false;
    for (const auto& m : all) program_sent = program_sent || (m.status == 0xC1 && m.data1 == 5);
    EXPECT_TRUE(program_sent);

    const auto unmerged = play(format1);
    EXPECT_EQ(note_ons(unmerged, 0).size(), 8u);
    EXPECT_TRUE(note_ons(unmerged, 1).empty());
}

} // namespace
