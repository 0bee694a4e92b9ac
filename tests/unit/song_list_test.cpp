// The songs of a run: which names a folder stands for, their natural order, a playlist's
// entries, folders and playlists put out on a scratch folder, and seeded orders.
#include "host/songs/song_list.h"
#include "scratch_dir.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The content is a single x and no MIDI data, so what the tests find rests on the names alone.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(SongList, AFolderStandsForItsMidiFilesInAnyCase) {
    // Only the last extension counts, so x.y.mid is a song.
    for (const char* name : {"a.mid", "A.MID", "b.midi", "c.Smf", "d.kar", "e.std", "x.y.mid"})
        EXPECT_TRUE(is_midi_file_name(name)) << name;
    // A bare ".mid" has nothing before its dot and is refused, and a playlist does not count as a
    // song.
    for (const char* name : {"mid", ".mid", "a.mid.txt", "a.midx", "a.wav", "a.m3u", "amid"})
        EXPECT_FALSE(is_midi_file_name(name)) << name;
    for (const char* name : {"list.m3u", "LIST.M3U8", "a.b.m3u"})
        EXPECT_TRUE(is_playlist_name(name));
    // The last extension decides here too: list.m3u.mid is a song name, not a playlist.
    for (const char* name : {"m3u", ".m3u", "list.m3u.mid", "list.pls"})
        EXPECT_FALSE(is_playlist_name(name)) << name;
}

TEST(SongList, NaturalOrderComparesNumbersByTheirValue) {
    // Letter case is ignored and leading zeros add nothing. 01b.mid follows 1.mid because both
    // start with the value 1 and '.' sorts before 'b'; 010x.mid follows 10.mid in the same way.
    // The space in "Song 10.mid" puts it before song10.mid.
    const std::vector<std::string> sorted = {"1.mid",       "01b.mid",    "2.mid",   "9.mid",
                                             "10.mid",      "010x.mid",   "100.mid", "a2.mid",
                                             "A10.mid",     "a10b.mid",   "b.mid",   "song 2.mid",
                                             "Song 10.mid", "song10.mid", "z.mid"};
    std::vector<std::string> shuffled = sorted;
    std::reverse(shuffled.begin(), shuffled.end());
    // Breaks the plain reversal, so the sort does not start from a perfectly descending list.
    std::swap(shuffled[2], shuffled[9]);
    std::sort(shuffled.begin(), shuffled.end(), natural_less);
    EXPECT_EQ(shuffled, sorted);
    // A strict order: equal names by value are told apart by their bytes, one way only.
    EXPECT_TRUE(natural_less("02.mid", "2.mid") != natural_less("2.mid", "02.mid"));
    // std::sort requires this: a name that came before itself would break the contract of its
    // comparison.
    EXPECT_FALSE(natural_less("a.mid", "a.mid"));
    // When one name runs out first, the shorter one leads.
    EXPECT_TRUE(natural_less("a", "a1"));
    EXPECT_FALSE(natural_less("a1", "a"));
    // Runs of digits longer than any number type.
    EXPECT_TRUE(natural_less("99999999999999999999999.mid", "100000000000000000000000.mid"));
}

TEST(SongList, APlaylistsEntriesAreRelativeToItsFolder) {
    // Covers a byte order mark, both line endings, comments, an empty line, a line of spaces and a
    // last line with no ending. The space before four.mid is kept as part of the name.
    const std::string text = "\xEF\xBB\xBF#EXTM3U\r\n"
                             "#EXTINF:12,A song\r\n"
                             "one.mid\r\n"
                             "\r\n"
                             "   \n"
                             "sub/two.mid\n"
                             "/abs/three.mid\n"
                             " four.mid\n"
                             "five.mid";
    EXPECT_EQ(playlist_entries(text, "lists"),
              (std::vector<std::string>{"lists/one.mid", "lists/sub/two.mid", "/abs/three.mid",
                                        "lists/ four.mid", "lists/five.mid"}));
    // With no folder the entry stays bare; a slash put before it would make it an absolute path.
    EXPECT_EQ(playlist_entries("a.mid\n", ""), std::vector<std::string>{"a.mid"});
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(playlist_entries("a.mid\n", "/"), std::vector<std::string>{"/a.mid"});
    EXPECT_TRUE(playlist_entries("# only a comment\n\n", "x").empty());
}

TEST(SongList, FoldersAndPlaylistsArePutOutInOrder) {
    const std::string dir = scratch_dir();
    const std::string songs = dir + "/songs";
    std::filesystem::create_directories(songs + "/sub");
    std::filesystem::create_directories(songs + "/folder.mid"); // a folder is no song
    // Of these, notes.txt and .hidden.mid must be left out, and sub/deep.mid too when the folder
    // is listed, as its subfolders are not entered.
    for (const char* name :
         {"10.mid", "2.mid", "1.MIDI", "b.kar", "notes.txt", ".hidden.mid", "sub/deep.mid"})
        touch(songs + "/" + name);
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::create_directories(dir + "/lists");
    // One entry of each kind: a song, a file that does not exist, a folder and another playlist.
    std::ofstream(dir + "/lists/list.m3u") << "# a comment\n../songs/2.mid\n\nmissing.mid\n"
                                              "../songs/sub\n"
                                              "inner.m3u\n";
    std::ofstream(dir + "/lists/inner.m3u") << "../songs/b.kar\n";
    std::ofstream(dir + "/lists/self.m3u") << "self.m3u\n";
    std::ofstream(dir + "/lists/blank.m3u8") << "#EXTM3U\n";

    std::vector<std::string> problems;
    const std::vector<std::string> got =
        expand_songs({songs, dir + "/lists/list.m3u", "plain", dir + "/empty",
                      dir + "/lists/blank.m3u8", dir + "/lists/gone.m3u"},
                     problems);
    // The arguments keep their order, and each folder is sorted within itself. Neither missing.mid
    // nor plain exists, yet both are passed on without a problem being noted. Paths are joined as
    // written, so the ".." stays in them.
    EXPECT_EQ(got, (std::vector<std::string>{songs + "/1.MIDI", songs + "/2.mid", songs + "/10.mid",
                                             songs + "/b.kar", dir + "/lists/../songs/2.mid",
                                             dir + "/lists/missing.mid",
                                             dir + "/lists/../songs/sub/deep.mid",
                                             dir + "/lists/../songs/b.kar", "plain"}));
    // One line for each argument that gave nothing, in argument order. The rest of the run is
    // still put out.
    EXPECT_EQ(
        problems,
        (std::vector<std::string>{
            dir + "/empty: no MIDI file (.mid, .midi, .smf, .kar, .std) in the folder",
            dir + "/lists/blank.m3u8: no song in the playlist",
            dir + "/lists/gone.m3u: the playlist cannot be read (No such file or directory)"}));

    // A list that names itself ends, said once.
    problems.clear();
    EXPECT_TRUE(expand_songs({dir + "/lists/self.m3u"}, problems).empty());
    // An assertion that stops the test, since the next line reads problems[0].
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("nested too deep"), std::string::npos) << problems[0];

    // A folder that cannot be read (root reads every folder).
    if (geteuid() != 0) {
        // With no rights left on the folder, opening it for listing fails for an ordinary user.
        ASSERT_EQ(chmod(songs.c_str(), 0), 0);
        problems.clear();
        EXPECT_TRUE(expand_songs({songs}, problems).empty());
        EXPECT_EQ(problems, std::vector<std::string>{
                                songs + ": the folder cannot be read (Permission denied)"});
        // Gives the rights back so that the folder can be listed and removed again.
        chmod(songs.c_str(), 0755);
    }
}

TEST(SongList, ASeedGivesTheSameOrdersEveryTime) {
    song_shuffle a(42), b(42), c(43);
    std::vector<std::vector<size_t>> first, second;
    // Both run in step for four passes, so the comparison also covers how the state moves on after
    // the first order.
    for (int pass = 0; pass < 4; ++pass) {
        first.push_back(a.next_order(12));
        second.push_back(b.next_order(12));
    }
    EXPECT_EQ(first, second);
    // Each pass its own order, and every song in each.
    EXPECT_NE(first[0], first[1]);
    for (const auto& order : first) {
        // Twelve different values of which 11 is the greatest can only be 0 to 11, so no song is
        // left out.
        EXPECT_EQ(std::set<size_t>(order.begin(), order.end()).size(), 12u);
        EXPECT_EQ(*std::max_element(order.begin(), order.end()), 11u);
    }
    EXPECT_NE(c.next_order(12), first[0]);
    // Every place of a short list is reached, about evenly.
    song_shuffle d(7);
    int first_place[3] = {};
    for (int i = 0; i < 3000; ++i) ++first_place[d.next_order(3)[0]];
    // Each of the three songs should lead about 3000 / 3 = 1000 times. The standard deviation is
    // about 26, so 150 is a wide margin, and the fixed seed makes the counts the same in every
    // run.
    for (int count : first_place) EXPECT_NEAR(count, 1000, 150);
    // An empty list gives an empty order, and a single song can only be number 0.
    EXPECT_TRUE(song_shuffle(1).next_order(0).empty());
    EXPECT_EQ(song_shuffle(1).next_order(1), std::vector<size_t>{0});
}

} // namespace
