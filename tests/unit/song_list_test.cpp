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

using namespace std::string_literals;

// The temporary stream closes at the end of the statement, so the file is complete on disk when
// this returns. Folders on the way to it must already exist, since an ofstream creates none.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(SongList, AFolderStandsForItsMidiFilesInAnyCase) {
    // Letter case is ignored, and only the last extension counts, so x.y.mid passes.
    for (const char* name : {"a.mid", "A.MID", "b.midi", "c.Smf", "d.kar", "e.std", "x.y.mid"})
        EXPECT_TRUE(is_midi_file_name(name)) << name;
    // Refused names have no dot, nothing before the dot, or another last extension. a.midx shows
    // that the whole extension must match, not just its beginning.
    for (const char* name : {"mid", ".mid", "a.mid.txt", "a.midx", "a.wav", "a.m3u", "amid"})
        EXPECT_FALSE(is_midi_file_name(name)) << name;
    for (const char* name : {"list.m3u", "LIST.M3U8", "a.b.m3u"})
        EXPECT_TRUE(is_playlist_name(name));
    for (const char* name : {"m3u", ".m3u", "list.m3u.mid", "list.pls"})
        EXPECT_FALSE(is_playlist_name(name)) << name;
}

TEST(SongList, NaturalOrderComparesNumbersByTheirValue) {
    // A run of digits counts as one number, so 9 comes before 10. With equal values the text after
    // them decides: 1.mid precedes 01b.mid because '.' sorts before 'b'. Letters compare without
    // case, which puts A10.mid between a2.mid and a10b.mid, and the blank in "Song 10" sorts
    // before the 1 in "song10".
    const std::vector<std::string> sorted = {"1.mid",       "01b.mid",    "2.mid",   "9.mid",
                                             "10.mid",      "010x.mid",   "100.mid", "a2.mid",
                                             "A10.mid",     "a10b.mid",   "b.mid",   "song 2.mid",
                                             "Song 10.mid", "song10.mid", "z.mid"};
    std::vector<std::string> shuffled = sorted;
    std::reverse(shuffled.begin(), shuffled.end());
    // Moves "Song 10.mid" and "010x.mid" out of place, so that the input is not a plain reversal.
    // No two names tie, so the sort has one right result.
    std::swap(shuffled[2], shuffled[9]);
    std::sort(shuffled.begin(), shuffled.end(), natural_less);
    EXPECT_EQ(shuffled, sorted);
    // A strict order: equal names by value are told apart by their bytes, one way only.
    EXPECT_TRUE(natural_less("02.mid", "2.mid") != natural_less("2.mid", "02.mid"));
    // std::sort requires that no name is less than itself.
    EXPECT_FALSE(natural_less("a.mid", "a.mid"));
    EXPECT_TRUE(natural_less("a", "a1"));
    EXPECT_FALSE(natural_less("a1", "a"));
    // Runs of digits longer than any number type.
    EXPECT_TRUE(natural_less("99999999999999999999999.mid", "100000000000000000000000.mid"));
}

// For texts without NUL bytes: it fails the calling test if playlist_entries reports a line for
// one, and hands back the entries alone. Tests about NUL lines call playlist_entries directly.
std::vector<std::string> entries_of(const std::string& text, const std::string& folder) {
    std::vector<size_t> nul_lines;
    std::vector<std::string> entries = playlist_entries(text, folder, nul_lines);
    EXPECT_TRUE(nul_lines.empty());
    return entries;
}

TEST(SongList, APlaylistsEntriesAreRelativeToItsFolder) {
    // The byte order mark stands before the '#', so unless it is dropped the first line would be
    // taken for a song name. The text also mixes CRLF with LF, has an empty line and one of
    // blanks, and ends without a line break.
    const std::string text = "\xEF\xBB\xBF#EXTM3U\r\n"
                             "#EXTINF:12,A song\r\n"
                             "one.mid\r\n"
                             "\r\n"
                             "   \n"
                             "sub/two.mid\n"
                             "/abs/three.mid\n"
                             "five.mid";
    EXPECT_EQ(entries_of(text, "lists"),
              (std::vector<std::string>{"lists/one.mid", "lists/sub/two.mid", "/abs/three.mid",
                                        "lists/five.mid"}));
    // With an empty folder no slash is put in front, which would turn a relative name into one at
    // the root.
    EXPECT_EQ(entries_of("a.mid\n", ""), std::vector<std::string>{"a.mid"});
    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(entries_of("a.mid\n", "/"), std::vector<std::string>{"/a.mid"});
    EXPECT_TRUE(entries_of("# only a comment\n\n", "x").empty());
}

TEST(SongList, BlanksAroundANameAndTheCrOfCrLfAreNoPartOfIt) {
    // Each line as an editor on another system, or a hand, leaves it; blanks within stay.
    for (const char* line : {" four.mid", "four.mid ", "\tfour.mid\t", "  four.mid \r",
                             "four.mid\r", "four.mid \r\r", " \t four.mid"}) {
        // Names the line under test in a failure, which would otherwise point only at the loop
        // body.
        SCOPED_TRACE(line);
        EXPECT_EQ(entries_of(std::string(line) + "\n", "lists"),
                  std::vector<std::string>{"lists/four.mid"});
        // The same line as the last of a text without a line break: a CR at the very end must go
        // as well.
        EXPECT_EQ(entries_of(line, ""), std::vector<std::string>{"four.mid"});
    }
    EXPECT_EQ(entries_of(" my song 2.mid \r\n", ""), std::vector<std::string>{"my song 2.mid"});
    // Blanks are cut before the name is judged absolute; otherwise the folder would be put before
    // it.
    EXPECT_EQ(entries_of("  /abs/x.mid\r\n", "lists"), std::vector<std::string>{"/abs/x.mid"});
    // A comment is still one when blanks stand before its '#'.
    EXPECT_TRUE(entries_of("  # a comment\r\n \r\n\t\n", "").empty());
}

TEST(SongList, ALineWithANulByteIsRefusedByItsNumber) {
    // The s suffix keeps the literal's full length; as a plain C string it would end at the first
    // NUL, after "bad".
    const std::string text = "one.mid\nbad\0name.mid\n# a comment\ntwo.mid\n\0\r\n"s;
    std::vector<size_t> nul_lines;
    EXPECT_EQ(playlist_entries(text, "", nul_lines),
              (std::vector<std::string>{"one.mid", "two.mid"}));
    EXPECT_EQ(nul_lines, (std::vector<size_t>{2, 5}));
}

TEST(SongList, FoldersAndPlaylistsArePutOutInOrder) {
    const std::string dir = scratch_dir();
    const std::string songs = dir + "/songs";
    std::filesystem::create_directories(songs + "/sub");
    std::filesystem::create_directories(songs + "/folder.mid"); // a folder is no song
    // 2.mid and 10.mid tell natural order from byte order. The text file, the hidden file and the
    // song in the subfolder must all stay out when the folder is put out.
    for (const char* name :
         {"10.mid", "2.mid", "1.MIDI", "b.kar", "notes.txt", ".hidden.mid", "sub/deep.mid"})
        touch(songs + "/" + name);
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::create_directories(dir + "/lists");
    // Names here are relative to lists, not to the working folder. One song does not exist, one
    // entry is a folder and one another playlist, so each kind of entry goes through the same
    // list.
    std::ofstream(dir + "/lists/list.m3u") << "# a comment\n../songs/2.mid\n\nmissing.mid\n"
                                              "../songs/sub\n"
                                              "inner.m3u\n";
    std::ofstream(dir + "/lists/inner.m3u") << "../songs/b.kar\n";
    std::ofstream(dir + "/lists/blank.m3u8") << "#EXTM3U\n";

    std::vector<std::string> problems;
    // The arguments are a folder, a list, a name without an extension, and three that give no
    // song.
    const std::vector<std::string> got =
        expand_songs({songs, dir + "/lists/list.m3u", "plain", dir + "/empty",
                      dir + "/lists/blank.m3u8", dir + "/lists/gone.m3u"},
                     problems);
    // The folder's four songs come first, then the list's in line order, with its folder and inner
    // list put out in place. 2.mid and b.kar appear twice because repeated songs are kept.
    // missing.mid and "plain" pass through although neither file exists.
    EXPECT_EQ(got, (std::vector<std::string>{songs + "/1.MIDI", songs + "/2.mid", songs + "/10.mid",
                                             songs + "/b.kar", songs + "/2.mid",
                                             dir + "/lists/missing.mid", songs + "/sub/deep.mid",
                                             songs + "/b.kar", "plain"}));
    // Problems follow the order of the arguments. The missing song is not among them.
    EXPECT_EQ(
        problems,
        (std::vector<std::string>{
            dir + "/empty: no MIDI file (.mid, .midi, .smf, .kar, .std) in the folder",
            dir + "/lists/blank.m3u8: no song in the playlist",
            dir + "/lists/gone.m3u: the playlist cannot be read (No such file or directory)"}));

    // A folder that cannot be read (root reads every folder).
    if (geteuid() != 0) {
        // Mode 0 takes away the right to list the folder. Without it the expectations below mean
        // nothing, hence ASSERT.
        ASSERT_EQ(chmod(songs.c_str(), 0), 0);
        problems.clear();
        EXPECT_TRUE(expand_songs({songs}, problems).empty());
        EXPECT_EQ(problems, std::vector<std::string>{
                                songs + ": the folder cannot be read (Permission denied)"});
        // Gives the rights back so that the folder can be entered and removed again. The checks
        // above are EXPECTs, which do not leave the test early, so this line is reached even when
        // they fail.
        chmod(songs.c_str(), 0755);
    }
}

// A scratch folder with songs and lists in it, each list's text given; the run's songs and
// problems as names relative to the folder.
struct list_folder {
    std::string dir = scratch_dir();
    // Creates the parent folders too, and returns the object so that calls can be chained. Binary
    // mode and a std::string write the text byte for byte, which the tests with NUL bytes rely on.
    list_folder& file(const std::string& name, const std::string& text = "x") {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return *this;
    }
    // Holds the problems of the latest expand call alone, as each call clears it first.
    std::vector<std::string> problems;
    // Works from inside the scratch folder, so relative arguments give relative names and the
    // expected lists need no prefix. The working folder belongs to the whole process, so it is put
    // back before returning.
    std::vector<std::string> expand(const std::vector<std::string>& args) {
        const std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        problems.clear();
        std::vector<std::string> songs = expand_songs(args, problems);
        std::filesystem::current_path(cwd);
        return songs;
    }
};

// Repeats the whole sequence, not each element: times(2, {"a", "b"}) is a, b, a, b.
std::vector<std::string> times(size_t n, const std::vector<std::string>& these) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), these.begin(), these.end());
    return out;
}

TEST(SongList, AListIsReadOnceAndSaidOnceWhenNamedAgain) {
    list_folder f;
    std::string self10;
    for (int i = 0; i < 10; ++i) self10 += "self10.m3u\n";
    f.file("song.mid").file("self10.m3u", self10 + "song.mid\n");
    EXPECT_EQ(f.expand({"self10.m3u"}), std::vector<std::string>{"song.mid"});
    // Ten lines name the list itself, yet the problem is said once.
    EXPECT_EQ(f.problems,
              std::vector<std::string>{"self10.m3u: the playlist names itself; skipped"});

    // What `for p in a b c; do ls > $p.m3u; done` leaves, run twice: each list names all three
    // and the songs. Each list's songs play; no list is entered again.
    const std::string ls = "a.m3u\nb.m3u\nc.m3u\ns1.mid\ns2.mid\n";
    f.file("s1.mid").file("s2.mid").file("a.m3u", ls).file("b.m3u", ls).file("c.m3u", ls);
    // a enters b, and b enters c. c finds all three lists already entered and gives its two songs,
    // then b and a give theirs on the way back: three pairs in all.
    EXPECT_EQ(f.expand({"a.m3u"}), times(3, {"s1.mid", "s2.mid"}));
    EXPECT_EQ(f.problems, (std::vector<std::string>{"a.m3u: the playlist names itself; skipped",
                                                    "b.m3u: the playlist names itself; skipped",
                                                    "c.m3u: the playlist names itself; skipped"}));

    // A list named again from a list within it, by another name of the same file.
    f.file("lists/outer.m3u", "inner.m3u\nouter.mid\n")
        .file("lists/inner.m3u", "../alias.m3u\ninner.mid\n");
    // The link's target is relative to the folder holding the link, so alias.m3u leads to
    // lists/outer.m3u.
    std::filesystem::create_symlink("lists/outer.m3u", f.dir + "/alias.m3u");
    // outer enters inner, which names outer again as alias.m3u. The match must be by file, as the
    // names differ. inner goes on with its own song, then outer with its.
    EXPECT_EQ(f.expand({"lists/outer.m3u"}),
              (std::vector<std::string>{"lists/inner.mid", "lists/outer.mid"}));
    EXPECT_EQ(f.problems, std::vector<std::string>{
                              "alias.m3u: the playlist is named again by a list in it; skipped"});

    // Songs repeat as a list names them; a list named by two lists is read for the first.
    f.file("twice.m3u", "song.mid\nsong.mid\nleft.m3u\nright.m3u\nsong.mid\n")
        .file("left.m3u", "common.m3u\nleft.mid\n")
        .file("right.m3u", "common.m3u\nright.mid\n")
        .file("common.m3u", "common.mid\n");
    // left.m3u brings in common.mid before its own song. By the time right.m3u names common.m3u,
    // that list has been read to its end, so the message differs from the one for a list still
    // being read.
    EXPECT_EQ(f.expand({"twice.m3u"}),
              (std::vector<std::string>{"song.mid", "song.mid", "common.mid", "left.mid",
                                        "right.mid", "song.mid"}));
    EXPECT_EQ(f.problems,
              std::vector<std::string>{"common.m3u: the playlist is already in the run; skipped"});
    // So are the SONG arguments: songs as often as given, a list once.
    EXPECT_EQ(f.expand({"song.mid", "common.m3u", "song.mid", "common.m3u"}),
              (std::vector<std::string>{"song.mid", "common.mid", "song.mid"}));
    EXPECT_EQ(f.problems,
              std::vector<std::string>{"common.m3u: the playlist is already in the run; skipped"});
}

TEST(SongList, ListsThatNameEachOtherManyTimesCostTheirLinesAlone) {
    // Each of eight lists names the next three times: read each once, that is eight songs and
    // one line for each list named again, where a walk of every path would be 3,280 songs.
    list_folder f;
    // Puts the digit after the l: list(3) is "l3.m3u". This holds for one digit, and the loop
    // below goes no further than 8.
    const auto list = [](int i) { return std::string("l.m3u").insert(1, 1, char('0' + i)); };
    for (int i = 0; i < 8; ++i) {
        const std::string next = list(i + 1) + "\n";
        // Lists 0 to 6 hold the next list's name three times and then their own song; list 7 holds
        // only its song, which ends the chain.
        f.file(list(i), (i < 7 ? next + next + next : std::string()) + char('0' + i) + ".mid\n");
    }
    // Each list names the next before its own song, so the deepest song comes first.
    EXPECT_EQ(f.expand({"l0.m3u"}), (std::vector<std::string>{"7.mid", "6.mid", "5.mid", "4.mid",
                                                              "3.mid", "2.mid", "1.mid", "0.mid"}));
    std::vector<std::string> again;
    // l7 is the first to be named again, while l6 is read, and l1 the last, while l0 is read; so
    // the problems run from 7 down to 1.
    for (int i = 7; i >= 1; --i)
        again.push_back(list(i) + ": the playlist is already in the run; skipped");
    EXPECT_EQ(f.problems, again);

    // A list that cannot be read is tried once, however often it is named.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "big.m3u\n";
    // big.m3u is one byte longer than 4 MiB, 4,194,305 bytes.
    f.file("many.m3u", many).file("big.m3u", std::string((4 << 20) + 1, 'x'));
    EXPECT_TRUE(f.expand({"many.m3u"}).empty());
    // One line stands for a thousand namings, and many.m3u gets none of its own for having no
    // songs.
    EXPECT_EQ(f.problems,
              std::vector<std::string>{"big.m3u: the playlist cannot be read (too large for a "
                                       "playlist)"});
}

TEST(SongList, ARunHoldsAtMostAHundredThousandSongs) {
    list_folder f;
    std::string lines;
    // The bound is inclusive, so this writes 100,001 lines, one more than a run holds.
    for (int i = 0; i <= 100000; ++i) lines += std::to_string(i) + ".mid\n";
    f.file("huge.m3u", lines).file("after.m3u", "after.mid\n");
    const std::vector<std::string> songs = f.expand({"huge.m3u", "after.m3u", "plain.mid"});
    ASSERT_EQ(songs.size(), 100000u);
    EXPECT_EQ(songs.front(), "0.mid");
    EXPECT_EQ(songs.back(), "99999.mid");
    // The list and the song after the full one add neither songs nor further problems.
    EXPECT_EQ(f.problems,
              std::vector<std::string>{"more than 100000 songs; the run plays the first 100000"});
    // Exactly as many is no problem.
    f.file("full.m3u", lines.substr(0, lines.find("100000.mid")));
    // The text was cut just before "100000.mid", leaving 0.mid to 99999.mid. No smaller number has
    // six digits, so the search finds the last line and nothing earlier.
    EXPECT_EQ(f.expand({"full.m3u"}).size(), 100000u);
    EXPECT_TRUE(f.problems.empty());
}

TEST(SongList, ALineWithANulByteIsSaidOnceForItsList) {
    list_folder f;
    f.file("one.m3u", "a.mid\nb\0c.mid\nd.mid\n"s)
        .file("many.m3u", "\0a\n\0b\n\0c\nok.mid\n"s)
        .file("only.m3u", "x\0.mid\n"s);
    // Only the lines with a NUL are dropped; the songs before and after them stay.
    EXPECT_EQ(f.expand({"one.m3u", "many.m3u", "only.m3u"}),
              (std::vector<std::string>{"a.mid", "d.mid", "ok.mid"}));
    // One such line is given by its number, several by their count and the first number. only.m3u
    // has no song left, but is not also reported as empty.
    EXPECT_EQ(f.problems, (std::vector<std::string>{
                              "one.m3u: line 2 holds a NUL byte; skipped",
                              "many.m3u: 3 lines hold a NUL byte (the first is line 1); skipped",
                              "only.m3u: line 1 holds a NUL byte; skipped"}));
    // A NUL would cut the message short wherever it is handled as a C string.
    for (const std::string& problem : f.problems) EXPECT_EQ(problem.find('\0'), std::string::npos);
}

TEST(SongList, ANameInAListIsTidiedWhereItLeadsToTheSameFile) {
    list_folder f;
    // Each name is joined to lists/sub first: "../../songs/x.mid" becomes
    // lists/sub/../../songs/x.mid, which tidies to songs/x.mid.
    f.file("songs/x.mid")
        .file("lists/sub/list.m3u", "../../songs/x.mid\n"
                                    ".//../../songs/./gone.mid\n"
                                    "../../lists/sub/../../other.m3u\n"
                                    "nowhere/../../../songs/x.mid\n"
                                    "link/../x.mid\n"
                                    "../../gone/sub/../y.mid\n");
    std::filesystem::create_directories(f.dir + "/far/away");
    // The link leads to far/away, so link/.. is far, not lists/sub. Striking out "link/.." as text
    // would name another file.
    std::filesystem::create_directory_symlink(f.dir + "/far/away", f.dir + "/lists/sub/link");
    EXPECT_EQ(f.expand({"lists/sub/list.m3u"}),
              (std::vector<std::string>{"songs/x.mid", "songs/gone.mid",
                                        // ".." after a missing folder, or a link, stays
                                        "lists/sub/nowhere/../../../songs/x.mid",
                                        "lists/sub/link/../x.mid", "gone/y.mid"}));
    // The problem gives the tidied name, although the list spelled it with a detour through
    // lists/sub.
    EXPECT_EQ(f.problems,
              std::vector<std::string>{
                  "other.m3u: the playlist cannot be read (No such file or directory)"});
}

TEST(SongList, ASeedGivesTheSameOrdersEveryTime) {
    // a and b share a seed but are separate objects, so equal orders can come only from the seed
    // and the number of calls.
    song_shuffle a(42), b(42), c(43);
    std::vector<std::vector<size_t>> first, second;
    for (int pass = 0; pass < 4; ++pass) {
        first.push_back(a.next_order(12));
        second.push_back(b.next_order(12));
    }
    EXPECT_EQ(first, second);
    // Each pass its own order, and every song in each.
    EXPECT_NE(first[0], first[1]);
    for (const auto& order : first) {
        // Twelve different values with 11 as the largest can only be 0 to 11, each once.
        EXPECT_EQ(std::set<size_t>(order.begin(), order.end()).size(), 12u);
        EXPECT_EQ(*std::max_element(order.begin(), order.end()), 11u);
    }
    EXPECT_NE(c.next_order(12), first[0]);
    // Every place of a short list is reached, about evenly.
    song_shuffle d(7);
    int first_place[3] = {};
    for (int i = 0; i < 3000; ++i) ++first_place[d.next_order(3)[0]];
    // Each place is expected 1000 times in 3000 draws, with a standard deviation of about 26, so
    // 150 is a wide margin. The seed is fixed, so the counts do not change between runs.
    for (int count : first_place) EXPECT_NEAR(count, 1000, 150);
    EXPECT_TRUE(song_shuffle(1).next_order(0).empty());
    // The braces make a vector of one element, 0, not an empty one.
    EXPECT_EQ(song_shuffle(1).next_order(1), std::vector<size_t>{0});
}

} // namespace
