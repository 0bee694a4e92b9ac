// The song store: names tried, the copy into the image, the chunk checks and the time base.
#include "case_names.h"
#include "host/line/null_backend.h"
#include "host/songs/song_files.h"
#include "scratch_dir.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "song/song_store.h"
#include "song_builder.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Each test starts with the store as the program starts it: a fresh image, globals at their
// start values, and a scratch folder for its files.
class SongStore : public ::testing::Test {
  protected:
    std::string dir;
    song_files files;

    void SetUp() override {
        // The song is opened through the machine's DOS, which the host's file system backs.
        machine_wiring wiring;
        wiring.virtual_time = true;
        // Both serial ports get a backend that needs no device.
        open_null_backend(wiring.com[0]);
        open_null_backend(wiring.com[1]);
        wiring.files = song_file_system(files);
        machine_start(wiring);
        // Puts back what an earlier test left in the globals, such as the time base of 48 that the
        // check tests expect. song_cursor, which leads to the buffer, is a global too, so the
        // allocation comes after this.
        reset_program_globals();
        dir = scratch_dir();
        allocate_song_buffer();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the song first, then the machine, then the files.
        release_song();
        machine_shutdown();
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    const uint8_t* image() const { return song_cursor.buffer; }
    // Takes the bytes from `from` up to but not including `to`. Nothing is checked, so `to` must
    // not exceed song_image_size.
    std::vector<uint8_t> image_bytes(int32_t from, int32_t to) const {
        return {image() + from, image() + to};
    }
};

// Bytes that do not repeat with the piece size, so a misplaced piece shows.
std::vector<uint8_t> pattern(int32_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // i * 7 alone repeats every 256 bytes, so byte 16384 would equal byte 0. The i / 251 term adds
    // 65 there and keeps the two apart.
    for (int32_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = uint8_t(i * 7 + i / 251);
    return bytes;
}

// A song told apart from the others by its time base.
void write_song(const std::string& file, uint16_t division) {
    song_builder song;
    song.division = division;
    song.end().write(file);
}

struct name_case {
    const char* asked;
    std::vector<const char*> present; // the files there, each with its own time base
    const char* winner;               // nullptr: nothing opens

    // Serves as the printed value and, through case_name, as the test's name, so two cases must
    // not give the same text.
    std::string what() const {
        std::string text = std::string(asked) + " among";
        for (const char* name : present) text += std::string(" ") + name;
        return text;
    }
};

void PrintTo(const name_case& c, std::ostream* os) {
    *os << case_name(c.what());
}

// Takes the parameter interface alone, because SongStore already derives from Test and
// TestWithParam would bring in a second Test base.
class SongStoreNames : public SongStore, public ::testing::WithParamInterface<name_case> {};

TEST_P(SongStoreNames, AreTriedAsGivenThenWithMidThenWithStd) {
    const name_case& c = GetParam();
    // Counts up by one for each file, so the time base read later tells which file was opened.
    // With song.std, song.mid and song present they get 200, 201 and 202, and 202 means song won.
    uint16_t division = 200;
    uint16_t winner_division = 0;
    for (const char* name : c.present) {
        write_song(path(name), division);
        if (c.winner && std::string(name) == c.winner) winner_division = division;
        ++division;
    }
    EXPECT_EQ(load_song(path(c.asked).c_str()), c.winner ? 1 : 0);
    if (c.winner) {
        // The check has to run before the time base is compared, as it is what takes the division
        // out of the loaded header.
        EXPECT_EQ(check_song(), 0);
        EXPECT_EQ(file_time_base, winner_division);
    } else {
        // When no name opens, the length is 0 and the check then fails on the header.
        EXPECT_EQ(song_length, 0);
        EXPECT_EQ(check_song(), 2);
        EXPECT_EQ(song_loaded, 0);
    }
}

// The extension is added to the whole name and does not replace one already there: song.mid leads
// to song.mid.mid. The order in which the files are written plays no part, and song.MID is not
// found because case counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongStoreNames,
    ::testing::Values(name_case{"song", {"song"}, "song"},
                      name_case{"song", {"song.mid"}, "song.mid"},
                      name_case{"song", {"song.std"}, "song.std"},
                      name_case{"song", {"song.std", "song.mid", "song"}, "song"},
                      name_case{"song", {"song.std", "song.mid"}, "song.mid"},
                      name_case{"song.mid", {"song.mid.std", "song.mid.mid"}, "song.mid.mid"},
                      name_case{"song.mid", {"song.mid.std"}, "song.mid.std"},
                      name_case{"song", {"song.MID", "songmid", "song.st"}, nullptr}),
    [](const auto& info) { return case_name(info.param.what()); });

TEST_F(SongStore, LongNameIsUsedWhole) {
    // Longer than the 79 characters of the old name area; a name cut there would open the
    // other file.
    const std::string whole = path(std::string(120, 'n'));
    // The cut is made on the full path, folder included. With a folder name of 20 characters, this
    // is the folder, a slash and 58 of the 120 letters.
    const std::string cut = whole.substr(0, 79);
    ASSERT_GT(whole.size(), 79u);
    write_song(whole, 300);
    // The decoy must exist, with its own time base; without it a shortened name would merely fail
    // to open.
    write_song(cut, 400);
    EXPECT_EQ(load_song(whole.c_str()), 1);
    EXPECT_EQ(check_song(), 0);
    EXPECT_EQ(file_time_base, 300);
}

TEST_F(SongStore, FileOfOnePieceAndOneByteArrivesAsTwoPieces) {
    // A piece is 16384 bytes, so this file needs a second one for its last byte alone.
    const auto file = pattern(16385);
    song_builder::write_bytes(path("two"), file);
    ASSERT_EQ(load_song(path("two").c_str()), 1);
    // The length counts the bytes of the file, not the 32768 bytes that the two pieces fill in the
    // image.
    EXPECT_EQ(song_length, 16385);
    EXPECT_EQ(image_bytes(0, 16385), file);
    // The rest of the second piece repeats what the staging area held: file bytes 1 to 16383.
    EXPECT_EQ(image_bytes(16385, 32768),
              std::vector<uint8_t>(file.begin() + 1, file.begin() + 16384));
    // Past the last piece the image is as allocated.
    EXPECT_EQ(image_bytes(32768, song_image_size),
              std::vector<uint8_t>(song_image_size - 32768, 0));
}

TEST_F(SongStore, ShortFileLeavesTheRestOfItsPieceZeroed) {
    const auto file = pattern(100);
    song_builder::write_bytes(path("short"), file);
    ASSERT_EQ(load_song(path("short").c_str()), 1);
    EXPECT_EQ(song_length, 100);
    EXPECT_EQ(image_bytes(0, 100), file);
    // No earlier piece has passed through the staging area here, so zeros follow the file's bytes
    // within the piece as well as after it.
    EXPECT_EQ(image_bytes(100, song_image_size), std::vector<uint8_t>(song_image_size - 100, 0));
}

// The length of the file.
class SongStoreBigFile : public SongStore, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SongStoreBigFile, FillsTheImageExactly) {
    const auto file = pattern(GetParam());
    song_builder::write_bytes(path("big"), file);
    ASSERT_EQ(load_song(path("big").c_str()), 1);
    // A longer file is cut at the size of the image without an error: the load still returns 1,
    // and the length is that of the image, not of the file.
    EXPECT_EQ(song_length, song_image_size);
    EXPECT_EQ(image_bytes(0, song_image_size),
              std::vector<uint8_t>(file.begin(), file.begin() + song_image_size));
}

// An exact fit, one byte too many, and a surplus of several pieces.
INSTANTIATE_TEST_SUITE_P(Lengths, SongStoreBigFile,
                         ::testing::Values(song_image_size, song_image_size + 1,
                                           song_image_size + 50000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// A directory, a device, and a named pipe with no writer (which must not hold the load up);
// an empty file loads nothing either.
class SongStoreNoRegularFile : public SongStore,
                               public ::testing::WithParamInterface<std::string> {};

TEST_P(SongStoreNoRegularFile, OpensButLoadsNothing) {
    const std::string& name = GetParam();
    // Every case sets up all three entries but loads only the one it names.
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    song_builder::write_bytes(path("empty"), {});
    // A name that starts with a slash is used as it is, the others lie in the scratch folder. What
    // the call returns is not tested, only the state it leaves.
    load_song((name[0] == '/' ? name : path(name)).c_str());
    // For /dev/zero this is the line that tells: bytes read from it would be zeros, just like the
    // untouched image compared next.
    EXPECT_EQ(song_length, 0);
    EXPECT_EQ(image_bytes(0, song_image_size), std::vector<uint8_t>(song_image_size, 0));
    // An image of zeros holds no header tag, hence 2.
    EXPECT_EQ(check_song(), 2);
    EXPECT_EQ(song_loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, SongStoreNoRegularFile,
                         ::testing::Values("folder", "/dev/zero", "pipe", "empty"),
                         [](const auto& info) { return case_name(info.param); });

TEST_F(SongStore, AFolderNamedLikeTheSongDoesNotHideItsFile) {
    // The folder has the very name that is tried first, so the load must pass over it and go on to
    // song.mid.
    ASSERT_EQ(mkdir(path("song").c_str(), 0755), 0);
    write_song(path("song.mid"), 240);
    EXPECT_EQ(load_song(path("song").c_str()), 1);
    EXPECT_EQ(check_song(), 0);
    EXPECT_EQ(file_time_base, 240);
}

// A division as the file stores it, the time base after halving, and the ticks that each interrupt
// then counts, which double with every halving.
struct time_base_case {
    uint16_t division;
    int16_t effective;
    int16_t per_interrupt;
};

void PrintTo(const time_base_case& c, std::ostream* os) {
    *os << "division " << c.division;
}

class SongStoreTimeBase : public SongStore, public ::testing::WithParamInterface<time_base_case> {};

TEST_P(SongStoreTimeBase, IsHalvedToAtMost120) {
    const time_base_case& c = GetParam();
    write_song(path("song"), c.division);
    load_song(path("song").c_str());
    ASSERT_EQ(check_song(), 0);
    // The stored word is kept as a signed number, so 0xE728 is expected as -6360.
    EXPECT_EQ(file_time_base, static_cast<int16_t>(c.division));
    EXPECT_EQ(effective_time_base, c.effective);
    EXPECT_EQ(song_cursor.ticks_per_interrupt, c.per_interrupt);
}

// Halving drops the remainder: 1000 goes to 500, 250, 125 and 62, four steps, so 2 to the 4th = 16
// ticks. 120 is left alone, while 121 is halved to 60. Zero and the negative values are already
// below the limit and keep 1 tick.
INSTANTIATE_TEST_SUITE_P(Divisions, SongStoreTimeBase,
                         ::testing::ValuesIn(std::vector<time_base_case>{
                             {24, 24, 1},
                             {48, 48, 1},
                             {96, 96, 1},
                             {120, 120, 1},
                             {121, 60, 2},
                             {192, 96, 2},
                             {240, 120, 2},
                             {241, 120, 2},
                             {384, 96, 4},
                             {480, 120, 4},
                             {960, 120, 8},
                             {1000, 62, 16},
                             {1024, 64, 16},
                             {32767, 63, 512},
                             {0, 0, 1},
                             {0xFFFF, -1, 1},
                             {0x8000, -32768, 1},
                             {0xE728, -6360, 1},
                         }),
                         [](const auto& info) {
                             // The division names the test, so it must not occur twice in the
                             // table.
                             return "Division" + std::to_string(info.param.division);
                         });

struct check_case {
    const char* what;
    std::vector<uint8_t> bytes;
    // 0 accepts the song, 2 refuses the header and 3 means that no track tag stands at byte 14.
    uint16_t result;
    bool header_taken; // the header check went through, whatever it then returned
};

void PrintTo(const check_case& c, std::ostream* os) {
    *os << c.what;
}

std::vector<check_case> check_cases() {
    auto song = [](uint16_t format) {
        song_builder b;
        b.format = format;
        b.division = 480;
        return b.event(0, {0x90, 60, 100}).end(480).file();
    };
    // Overwrites bytes in place on its own copy. The length stays the same, so the replacement
    // must fit between `at` and the end.
    auto with = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> replacement) {
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    // A header chunk of 8 data bytes: the track then starts at 16, not 14.
    auto long_header = song(0);
    long_header[7] = 8;
    // The two bytes that the longer header claims, put in after the usual six.
    long_header.insert(long_header.begin() + 14, {0, 0});
    // Another chunk between the header and the track.
    auto extra_chunk = song(0);
    // An empty chunk of 8 bytes, which moves the track tag from 14 to 22.
    extra_chunk.insert(extra_chunk.begin() + 14, {'X', 'F', 'I', 'H', 0, 0, 0, 0});
    auto header_alone = song(0);
    // Keeps the 14 header bytes only. The image is zero from there on, so the track tag is not
    // found.
    header_alone.resize(14);
    // In a normal song the header tag is at 0, the track tag at 14, the track length at 18 and the
    // first delta at 22. The track length is not checked, so 0x7F000000 passes. Format 0xFFFF is
    // refused only after the header has been taken, hence 2 together with true.
    return {
        {"format 0", song(0), 0, true},
        {"format 1", song(1), 0, true},
        {"format 2", song(2), 0, true},
        {"format word 0xFFFF", song(0xFFFF), 2, true},
        {"wrong track length", with(song(0), 18, {0x7F, 0, 0, 0}), 0, true},
        {"header tag misspelt", with(song(0), 3, {'D'}), 2, false},
        {"header tag shifted", with(song(0), 0, {' ', 'M', 'T', 'h'}), 2, false},
        {"track tag misspelt", with(song(0), 17, {'K'}), 3, true},
        {"header of 8 bytes", long_header, 3, true},
        {"chunk before the track", extra_chunk, 3, true},
        {"header alone, file ends at 14", header_alone, 3, true},
        {"three bytes", {'M', 'T', 'h'}, 2, false},
    };
}

class SongStoreCheck : public SongStore, public ::testing::WithParamInterface<check_case> {};

TEST_P(SongStoreCheck, OfTheHeaderAndTrackChunks) {
    const check_case& c = GetParam();
    song_builder::write_bytes(path("song"), c.bytes);
    ASSERT_EQ(load_song(path("song").c_str()), 1);
    EXPECT_EQ(check_song(), c.result);
    EXPECT_EQ(song_loaded, c.result == 0 ? 1 : 0);
    if (c.result == 0) {
        // The track's data starts after the 14 byte header and the track's own 8 bytes of tag and
        // length.
        EXPECT_EQ(song_cursor.track_start, image() + 22);
        EXPECT_EQ(song_cursor.read_pos, image() + 22);
    } else if (!c.header_taken) {
        // Nothing changed: the cursor at the image start, the time base at its start value.
        EXPECT_EQ(song_cursor.read_pos, image());
        EXPECT_EQ(song_cursor.track_start, image());
        EXPECT_EQ(file_time_base, 48);
    } else {
        // The header was taken: the cursor stops where the track tag is looked for.
        EXPECT_EQ(song_cursor.read_pos, image() + 14);
        // The start of the track is set only once its tag has matched, so it still points to the
        // image start.
        EXPECT_EQ(song_cursor.track_start, image());
        EXPECT_EQ(file_time_base, 480);
        // 480 is halved twice, to 240 and 120, even though the song is then refused.
        EXPECT_EQ(effective_time_base, 120);
    }
}

// The cases are built when the tests are registered, before any SetUp has run, so check_cases must
// not touch the store or the machine.
INSTANTIATE_TEST_SUITE_P(Cases, SongStoreCheck, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return case_name(info.param.what); });

TEST_F(SongStore, TagsAndWordsAreReadFromTheImage) {
    const uint8_t bytes[] = {'M', 'T', 'r', 'x', 0x01, 0xE0, 0xFF, 0xFE};
    // A match gives 0. Only the first 3 characters are compared, so the x in fourth place does not
    // matter until the next line asks for 4.
    EXPECT_EQ(match_tag(bytes, "MTrk", 3), 0);
    EXPECT_EQ(match_tag(bytes, "MTrk", 4), 1);
    // A length of 0 compares nothing and counts as a match, though the first letters differ.
    EXPECT_EQ(match_tag(bytes, "XTrx", 0), 0);
    EXPECT_EQ(read_be16(bytes + 4), 480);
    // The word comes back unsigned: 0xFFFE is 65534, not -2.
    EXPECT_EQ(read_be16(bytes + 6), 0xFFFE);
}

} // namespace
