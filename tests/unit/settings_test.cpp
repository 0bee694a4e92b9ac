// The settings parse, in-process: command lines and variables against the settings they give,
// or the error.
#include "host/run/settings.h"
#include "machine/key_codes.h"
#include "scratch_dir.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

using variables = std::map<std::string, std::string>;

// `ok` says which of the other two to read: `s` after a parse that succeeded, `error` after one
// that failed. That is why the tests assert `ok` before they look at either.
struct parsed {
    bool ok;
    settings s;
    settings_error error;
};

// The parse expects a whole argument list, so the program's name goes in front of the words as
// argv[0] would. The result starts value-initialized, so a field the parse leaves alone does not
// hold garbage.
parsed parse_in(const environment& env, const std::vector<std::string>& words) {
    std::vector<std::string> args{"varnolo"};
    args.insert(args.end(), words.begin(), words.end());
    parsed p{};
    p.ok = parse_settings(env, args, p.s, p.error);
    return p;
}

// One flag stands for both standard input and standard output. A test that needs the two to
// differ, or that sets standard error, fills in an environment itself and calls parse_in. The
// variables are just those passed, so nothing from the machine running the tests leaks in.
parsed parse(const std::vector<std::string>& words, const variables& vars = {},
             bool terminal = false) {
    environment env;
    env.variables = vars;
    env.stdin_terminal = env.stdout_terminal = terminal;
    return parse_in(env, words);
}

// One refused command line: what was said, the exit status it leads to and how its message starts.
// The rest of the message is left open, so its wording can grow without touching the table.
struct bad_case {
    std::vector<std::string> args;
    variables vars;
    int status;
    const char* message_start; // the error line begins so
};

// Status 1 mostly marks a value that cannot be used, from an option or a variable alike, and
// status 2 a command line wrongly written or combined. An unknown --format counts as the second. A
// message about a value starts with the option or the variable that held it, so the same mistake
// reads differently by source.
TEST(SettingsParse, ABadValueOrCommandLineIsOneErrorNamingWhereItWasSaid) {
    // Several rows lean on the bare environment parse gives by default: "--video sdl" fails
    // because no display variable is set, and "--video term" because standard output is no
    // terminal. Near misses mark the limits, such as 25:00:00 and 12:60:00 for the time of day,
    // 1:02:03 with its one-digit hour, and a wait of 25 hours, one over a day.
    const bad_case cases[] = {
        {{}, {{"VARNOLO_CLOCK", "fast"}}, 1, "VARNOLO_CLOCK: "},
        {{}, {{"VARNOLO_CLOCK", ""}}, 1, "VARNOLO_CLOCK: "},
        {{}, {{"VARNOLO_RTC", "25:00:00"}}, 1, "VARNOLO_RTC: "},
        {{}, {{"VARNOLO_RTC", "12:60:00"}}, 1, "VARNOLO_RTC: "},
        {{}, {{"VARNOLO_RTC", "1:02:03"}}, 1, "VARNOLO_RTC: "},
        {{"--rtc", "12:00:00x"}, {}, 1, "--rtc: "},
        {{}, {{"VARNOLO_KEYS", "F10 Bogus"}}, 1, "VARNOLO_KEYS: unknown key 'Bogus'"},
        {{}, {{"VARNOLO_KEYS", "F10 +5d"}}, 1, "VARNOLO_KEYS: bad wait"},
        {{}, {{"VARNOLO_KEYS", "F10 +3000000m"}}, 1, "VARNOLO_KEYS: bad wait"}, // over a day
        {{}, {{"VARNOLO_KEYS", "F10 +25h"}}, 1, "VARNOLO_KEYS: bad wait"},
        {{"--keys", "snap:screen.gif"}, {}, 1, "--keys: snapshot"},
        {{}, {{"VARNOLO_VIDEO", "vga"}}, 1, "VARNOLO_VIDEO: 'vga'"},
        {{"--video", "sdl"}, {}, 1, "--video: no display"},
        {{"--video", "term"}, {}, 1, "--video: standard output is not a terminal"},
        {{"--scale", "smooth"}, {}, 1, "--scale: 'smooth' is not sharp or integer"},
        {{}, {{"VARNOLO_SCALE", "2"}}, 1, "VARNOLO_SCALE: "},
        {{}, {{"VARNOLO_SNAPSHOT", "screen.jpg"}}, 1, "VARNOLO_SNAPSHOT: "},
        {{}, {{"VARNOLO_COM1", ""}}, 1, "VARNOLO_COM1: empty"},
        {{}, {{"VARNOLO_COM1", "capture:"}}, 1, "VARNOLO_COM1: capture: needs a file"},
        {{"--com2", "wav:"}, {}, 1, "--com2: wav: needs a file"},
        {{"--virtual", "--com1", "synth"}, {}, 1, "--com1: 'synth' plays in real time"},
        {{"--virtual", "--com1", "alsa"}, {}, 1, "--com1: 'alsa' plays in real time"},
        {{}, {{"VARNOLO_COM1", "alsa:"}}, 1, "VARNOLO_COM1: alsa: needs CLIENT:PORT"},
        {{}, {{"VARNOLO_CLOCK", "virtual"}, {"VARNOLO_COM2", "synth"}}, 1, "VARNOLO_COM2: "},
        {{"--soundfont="}, {}, 1, "--soundfont: empty"},
        {{}, {{"VARNOLO_MERGE", "yes"}}, 1, "VARNOLO_MERGE: "},
        {{"--priority", "high"}, {}, 1, "--priority: "},
        {{"--max-time", "forever"}, {}, 1, "--max-time: "},
        {{"--render"}, {}, 2, "option '--render' requires an argument"},
        {{"-o"}, {}, 2, "option requires an argument -- 'o'"},
        {{"--bogus"}, {}, 2, "unrecognized option '--bogus'"},
        {{"-x", "song.mid"}, {}, 2, "invalid option -- 'x'"},
        {{"--merge=1"}, {}, 2, "option '--merge' doesn't allow an argument"},
        {{"--render", "a.wav", "--keys", "F10"}, {}, 2, "--render plays the whole song"},
        {{"--loop", "-o", "loop.wav", "song.mid"},
         {},
         2,
         "--render plays each song once; it takes no --loop"},
        {{"-o", "-", "--loop", "song.mid"}, {}, 2, "--render plays each song once"},
        {{"--format=flac", "-o", "a.wav", "song.mid"},
         {},
         2,
         "--format names what -o - writes; --render FILE takes it from FILE's name"},
        {{"--format=flac", "song.mid"}, {}, 2, "--format names what -o - writes; it needs -o -"},
        {{"--format=mp3", "-o", "-", "song.mid"},
         {},
         2,
         "--format: 'mp3' is not wav, flac, ogg, aiff or capture"},
        {{"--format=", "-o", "-", "song.mid"}, {}, 2, "--format: '' is not wav"},
    };
    for (const bad_case& c : cases) {
        // The arguments and variables of the case, joined into one line, tell in a failure which
        // row of the table it came from.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        for (const auto& [k, v] : c.vars) line += k + "=" + v + " ";
        SCOPED_TRACE(line);
        const parsed p = parse(c.args, c.vars);
        // An ASSERT leaves the whole test, so the rows after a wrongly accepted one are not tried.
        // Going on would read an error that was never filled in.
        ASSERT_FALSE(p.ok);
        EXPECT_EQ(p.error.status, c.status);
        // rfind with a start position of 0 can match at the very front and nowhere else, so a
        // result of 0 means that the message starts with the text.
        EXPECT_EQ(p.error.message.rfind(c.message_start, 0), 0u) << p.error.message;
        // The error is shown as a single line, so no message may carry a line break, not even one
        // whose start already matched.
        EXPECT_EQ(p.error.message.find('\n'), std::string::npos);
    }
}

// The same variables are parsed twice: once alone, to show that each takes effect, and once under
// options that name other values. Without the first parse, a variable that was ignored altogether
// would look just like one that lost to its option.
TEST(SettingsParse, OptionsSetWhatTheVariablesSetAndWinOverThem) {
    // DISPLAY has to be here for the second parse, since --video=sdl is refused without a display.
    // VARNOLO_VIDEO=none keeps the first parse from choosing the window because of it.
    const variables vars = {{"VARNOLO_COM1", "capture:env.txt"},
                            {"VARNOLO_COM2", "capture:env2.txt"},
                            {"VARNOLO_SOUNDFONT", "env.sf2"},
                            {"VARNOLO_VIDEO", "none"},
                            {"VARNOLO_KEYS", "F1"},
                            {"VARNOLO_SNAPSHOT", "env.png"},
                            {"VARNOLO_RTC", "01:00:00"},
                            {"VARNOLO_PRIORITY", "normal"},
                            {"DISPLAY", ":0"}};
    const parsed env_only = parse({"song.mid"}, vars);
    ASSERT_TRUE(env_only.ok) << env_only.error.message;
    EXPECT_EQ(env_only.s.com[0].value, "capture:env.txt");
    // `where` keeps the name of the variable or option the value came from. It changes to "--com1"
    // in the second parse, together with the value.
    EXPECT_EQ(env_only.s.com[0].where, "VARNOLO_COM1");
    EXPECT_EQ(env_only.s.soundfont.value, "env.sf2");
    EXPECT_EQ(env_only.s.video, video_choice::none);
    EXPECT_EQ(env_only.s.priority, priority_choice::normal);
    EXPECT_EQ(env_only.s.snapshot.value, "env.png");
    // The time of day is held in seconds since midnight: 01:00:00 is 3600, and 23:59:58 below is
    // 82800 + 3540 + 58 = 86398.
    EXPECT_EQ(env_only.s.rtc_start_seconds, 3600u);
    ASSERT_EQ(env_only.s.script.size(), 1u);
    EXPECT_EQ(env_only.s.script[0].code, key_f1);

    // Options appear both as two words and joined by '=', and the two spellings have to mean the
    // same.
    const parsed both = parse({"--com1", "capture:opt.txt", "--com2=null", "--soundfont", "o.sf2",
                               "--video=sdl", "--keys", "F10 +1s F9 y", "--snapshot", "o.PNG",
                               "--rtc", "23:59:58", "--priority", "realtime", "song.mid"},
                              vars);
    ASSERT_TRUE(both.ok) << both.error.message;
    EXPECT_EQ(both.s.com[0].value, "capture:opt.txt");
    EXPECT_EQ(both.s.com[0].where, "--com1");
    EXPECT_EQ(both.s.com[1].value, "null");
    EXPECT_EQ(both.s.soundfont.value, "o.sf2");
    EXPECT_EQ(both.s.soundfont.where, "--soundfont");
    EXPECT_EQ(both.s.video, video_choice::sdl);
    EXPECT_EQ(both.s.snapshot.value, "o.PNG"); // either case of the extension
    EXPECT_EQ(both.s.rtc_start_seconds, 86398u);
    EXPECT_EQ(both.s.priority, priority_choice::realtime);
    // The option's script replaces the variable's instead of adding to it: F10, the wait, F9 and y
    // make four items, and the F1 of VARNOLO_KEYS is gone. The wait is an item of its own, so it
    // sits at index 1 and y at index 3.
    ASSERT_EQ(both.s.script.size(), 4u);
    EXPECT_EQ(both.s.script[1].wait_units, units_per_second);
    // A key's code is more than its character: the low byte, 0x79, is the ASCII code of y.
    EXPECT_EQ(both.s.script[3].code, 0x1579);
}

// `port` is the text as it was typed, so "02" stays "02", while `play_port` is the index into the
// two ports that this text leads to: 0 for the first and 1 for the second.
struct line_case {
    std::vector<std::string> args;
    std::vector<std::string> songs;
    const char* port; // as the program is given it after each song
    int play_port;
    const char* com1;
    const char* com2;
};

// A song may itself have a name made of digits, so the last argument is taken as the port only if
// it is all digits, a song comes before it and --port was not given. "2" alone is therefore a
// song, and so is the 3 in "--port=2 song.mid 3".
TEST(SettingsParse, SongsAroundTheOptionsAndALastArgumentOfDigitsAsThePort) {
    // -d or --device sets whichever port the song plays on, and that is known only once the whole
    // line is read: "-d/dev/ttyS1 song.mid 2" changes the second port although the 2 comes last.
    // It also wins over --com1 for the same port, as the row with --device=null shows. The port
    // not named keeps its default, synth.
    const line_case cases[] = {
        {{"song.mid"}, {"song.mid"}, "", 0, "synth", "synth"},
        {{"song.mid", "2"}, {"song.mid"}, "2", 1, "synth", "synth"},
        {{"song.mid", "02"}, {"song.mid"}, "02", 1, "synth", "synth"},
        {{"song.mid", "1"}, {"song.mid"}, "1", 0, "synth", "synth"},
        {{"a.mid", "b.mid", "c.mid"}, {"a.mid", "b.mid", "c.mid"}, "", 0, "synth", "synth"},
        {{"a.mid", "b.mid", "2"}, {"a.mid", "b.mid"}, "2", 1, "synth", "synth"},
        // Only a last argument of digits, after a song, is the port.
        {{"2"}, {"2"}, "", 0, "synth", "synth"},
        {{"song.mid", "2", "more"}, {"song.mid", "2", "more"}, "", 0, "synth", "synth"},
        {{"song.mid", " +2x"}, {"song.mid", " +2x"}, "", 0, "synth", "synth"},
        // --port: every argument is a song.
        {{"--port=2", "song.mid", "3"}, {"song.mid", "3"}, "2", 1, "synth", "synth"},
        {{"--port", "1", "a.mid", "2"}, {"a.mid", "2"}, "1", 0, "synth", "synth"},
        {{"--com1=null", "song.mid", "--com2", "null"}, {"song.mid"}, "", 0, "null", "null"},
        {{"--", "-song.mid", "--help"}, {"-song.mid", "--help"}, "", 0, "synth", "synth"},
        {{"-", "2"}, {"-"}, "2", 1, "synth", "synth"}, // a lone dash is a name
        {{"-d", "/dev/ttyS0", "song.mid"}, {"song.mid"}, "", 0, "/dev/ttyS0", "synth"},
        {{"-d/dev/ttyS1", "song.mid", "2"}, {"song.mid"}, "2", 1, "synth", "/dev/ttyS1"},
        {{"--port=2", "-d", "/dev/ttyS1", "s"}, {"s"}, "2", 1, "synth", "/dev/ttyS1"},
        {{"--device=null", "--com1", "capture:x", "s"}, {"s"}, "", 0, "null", "synth"},
        {{}, {}, "", 0, "synth", "synth"},
    };
    for (const line_case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.action, run_action::play);
        // The name parse_in put first comes back here and is not counted among the songs.
        EXPECT_EQ(p.s.program_name, "varnolo");
        EXPECT_EQ(p.s.songs, c.songs);
        EXPECT_EQ(p.s.port, c.port);
        EXPECT_EQ(p.s.play_port, c.play_port);
        EXPECT_EQ(p.s.com[0].value, c.com1);
        EXPECT_EQ(p.s.com[1].value, c.com2);
    }
    // The refused seed, 18446744073709551616, is 2^64, one more than 64 bits can hold. --port with
    // a wrong value is status 1, while --port=2 with no song is a wrong command line and so status
    // 2.
    const bad_case bad[] = {
        {{"--port=3", "song.mid"}, {}, 1, "--port: '3' is not 1 or 2"},
        {{"--port=", "song.mid"}, {}, 1, "--port: '' is not 1 or 2"},
        {{"--port=2"}, {}, 2, "--port needs a SONG"},
        {{"--shuffle=x", "a.mid"}, {}, 1, "--shuffle: 'x' is no seed"},
        {{"--shuffle=18446744073709551616", "a.mid"}, {}, 1, "--shuffle: "},
        {{"--loop=1"}, {}, 2, "option '--loop' doesn't allow an argument"},
    };
    for (const bad_case& c : bad) {
        SCOPED_TRACE(c.message_start);
        const parsed p = parse(c.args, c.vars);
        ASSERT_FALSE(p.ok);
        EXPECT_EQ(p.error.status, c.status);
        EXPECT_EQ(p.error.message.rfind(c.message_start, 0), 0u) << p.error.message;
    }
}

// Each switch is off unless given. --shuffle can come with or without a seed, and shuffle_seeded
// tells the two apart, so that a run without a seed is not taken for one seeded with whatever
// shuffle_seed holds.
TEST(SettingsParse, PlayLoopAndShuffle) {
    const parsed plain = parse({"a.mid"});
    ASSERT_TRUE(plain.ok);
    EXPECT_FALSE(plain.s.play);
    EXPECT_FALSE(plain.s.loop);
    EXPECT_FALSE(plain.s.shuffle);
    const parsed all = parse({"-p", "--loop", "--shuffle", "a.mid"});
    ASSERT_TRUE(all.ok) << all.error.message;
    EXPECT_TRUE(all.s.play);
    EXPECT_TRUE(all.s.loop);
    EXPECT_TRUE(all.s.shuffle);
    EXPECT_FALSE(all.s.shuffle_seeded);
    // A seed only with '=': the word after it is a song.
    const parsed seeded = parse({"--shuffle=18446744073709551615", "--play", "a.mid"});
    ASSERT_TRUE(seeded.ok) << seeded.error.message;
    EXPECT_TRUE(seeded.s.shuffle_seeded);
    // This is 2^64 - 1, the largest seed that fits, next to the 2^64 refused in the test above. It
    // shows that the full unsigned range is read, not just the signed half.
    EXPECT_EQ(seeded.s.shuffle_seed, 18446744073709551615ull);
    const parsed next_word = parse({"--shuffle", "7"});
    ASSERT_TRUE(next_word.ok);
    EXPECT_FALSE(next_word.s.shuffle_seeded);
    // With a blank instead of '=', the 7 is an ordinary argument. Standing alone it is not the
    // port either, because no song comes before it.
    EXPECT_EQ(next_word.s.songs, std::vector<std::string>{"7"});
    // -p clusters with the other short options.
    const parsed cluster = parse({"-po", "x.txt", "a.mid"});
    ASSERT_TRUE(cluster.ok) << cluster.error.message;
    EXPECT_TRUE(cluster.s.play);
    // "-po x.txt" is read as -p followed by -o with x.txt as its value. The .txt ending then makes
    // the target a capture, not a sound file.
    EXPECT_EQ(cluster.s.render_target, "capture:x.txt");
}

// An action word decides the run wherever it stands, here between a song and another option, and
// the parse still succeeds. When two are given, the order does not settle it: -Vh names the
// version first and yet asks for help.
TEST(SettingsParse, HelpVersionAndTheDeviceListAreActions) {
    for (const char* word : {"-h", "--help", "-V", "--version", "--list-devices"}) {
        SCOPED_TRACE(word);
        const parsed p = parse({"song.mid", word, "--com1=bogus:"});
        ASSERT_TRUE(p.ok) << p.error.message;
        // In the long spellings the second character is a dash, so word[1] identifies -h and -V
        // alone and the long forms need a comparison of their own. A word matching neither is
        // --list-devices.
        const bool help = word[1] == 'h' || std::string(word) == "--help";
        const bool version = word[1] == 'V' || std::string(word) == "--version";
        EXPECT_EQ(p.s.action, help      ? run_action::help
                              : version ? run_action::version
                                        : run_action::list_devices);
    }
    // A cluster of short options: -hV asks for help first.
    EXPECT_EQ(parse({"-Vh"}).s.action, run_action::help);
}

// The defaults depend on the clock. In real time the ports default to synth; under the virtual
// clock, where synth is refused, they become null, so a plain --virtual run does not fail on a
// port nobody chose.
TEST(SettingsParse, TheClockAndItsDefaults) {
    const parsed real = parse({"song.mid"});
    ASSERT_TRUE(real.ok);
    EXPECT_FALSE(real.s.virtual_time);
    // Noon, 43200 seconds after midnight, is the start time when no --rtc is given.
    EXPECT_EQ(real.s.rtc_start_seconds, 12u * 3600);
    EXPECT_TRUE(real.s.script.empty());
    EXPECT_EQ(real.s.time_limit_units, 0u);
    // given() tells a value that was said from one filled in: the port has its default value here
    // and still counts as not given.
    EXPECT_FALSE(real.s.com[0].given());
    EXPECT_EQ(real.s.priority, priority_choice::realtime); // tried where the system allows

    // Virtual time: unset ports lead to nothing, which nobody would hear live anyway.
    for (const parsed& p : {parse({"--virtual"}), parse({}, {{"VARNOLO_CLOCK", "virtual"}})}) {
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.s.virtual_time);
        EXPECT_EQ(p.s.com[0].value, "null");
        EXPECT_EQ(p.s.com[1].value, "null");
    }
    const parsed limited = parse({"--virtual", "--max-time", "90s"});
    ASSERT_TRUE(limited.ok);
    // The limit is kept in the machine's time units, not in seconds, so 90s is multiplied by
    // units_per_second.
    EXPECT_EQ(limited.s.time_limit_units, 90 * units_per_second);
}

// A choice made with no --video: the variables, whether standard input and output are terminals,
// and the display that results.
struct video_case {
    variables vars;
    bool terminal;
    video_choice video;
};

TEST(SettingsParse, TheDisplayDefaultsToAWindowThenTheTerminalThenNone) {
    // Either display variable is enough for a window, even with no terminal. After that a terminal
    // is needed as well as a TERM that can draw the panel, so xterm without a terminal gives none.
    // An empty DISPLAY counts as unset, and so its row falls through to the terminal.
    const video_case cases[] = {
        {{{"DISPLAY", ":0"}, {"TERM", "xterm"}}, true, video_choice::sdl},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, video_choice::sdl},
        {{{"TERM", "xterm-256color"}, {"LANG", "en_GB.UTF-8"}}, true, video_choice::term},
        {{{"TERM", "dumb"}}, true, video_choice::none},
        {{{"TERM", "xterm"}}, false, video_choice::none},
        {{{"DISPLAY", ""}, {"TERM", "linux"}}, true, video_choice::term},
        {{}, true, video_choice::none},
    };
    for (const video_case& c : cases) {
        const parsed p = parse({"song.mid"}, c.vars, c.terminal);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.video, c.video);
        // The display was worked out, not asked for, and the setting has to keep saying so even
        // though `video` now holds a choice.
        EXPECT_FALSE(p.s.video_setting.given());
    }
    // What is quietly passed over as a default is an error when asked for by name: TERM=dumb gave
    // none in the table above but fails here.
    EXPECT_FALSE(parse({"--video=term"}, {{"TERM", "dumb"}}, true).ok);
    EXPECT_TRUE(parse({"--video=term"}, {{"TERM", "vt100"}, {"LANG", "C.UTF-8"}}, true).ok);
}

// What the terminal panel draws with, from TERM and the locale, or why it cannot: braille in a
// UTF-8 locale, blocks on the Linux console, else nothing, and the line that says so.
TEST(SettingsParse, TheTerminalPanelDrawsWithWhatTheTerminalHas) {
    struct glyph_case {
        variables vars;
        std::optional<term_glyphs> glyphs; // nothing: the panel cannot be drawn
        const char* why;                   // then the reason, as --video term is refused
    };
    // The first of LC_ALL, LC_CTYPE and LANG that is not empty decides the locale. LC_ALL=C
    // therefore wins over a UTF-8 LANG, and the advice names LC_ALL, since changing LANG would
    // have no effect. An empty LC_ALL is passed over. The encoding may be spelled UTF-8 or utf8,
    // and a modifier after it, such as @euro, does not matter.
    const glyph_case cases[] = {
        {{{"TERM", "xterm-256color"}, {"LANG", "en_GB.UTF-8"}}, term_glyphs::braille, ""},
        {{{"TERM", "xterm"}, {"LANG", "C.utf8"}}, term_glyphs::braille, ""},
        {{{"TERM", "xterm"}, {"LANG", "de_DE.UTF-8@euro"}}, term_glyphs::braille, ""},
        {{{"TERM", "xterm"}, {"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}, term_glyphs::braille, ""},
        {{{"TERM", "xterm"}, {"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, term_glyphs::braille, ""},
        {{{"TERM", "xterm"}, {"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}},
         std::nullopt,
         "the terminal panel needs a UTF-8 locale (LC_ALL is 'C'): set LC_ALL=C.UTF-8"},
        {{{"TERM", "xterm"}, {"LANG", "en_US.ISO-8859-1"}},
         std::nullopt,
         "the terminal panel needs a UTF-8 locale (LANG is 'en_US.ISO-8859-1'): set LANG=C.UTF-8"},
        {{{"TERM", "xterm"}, {"LANG", "en_US"}}, std::nullopt, "the terminal panel needs a UTF-8"},
        {{{"TERM", "xterm"}},
         std::nullopt,
         "the terminal panel needs a UTF-8 locale (no locale is set): set LANG=C.UTF-8"},
        // The Linux console has no braille in its fonts, and reads UTF-8 whatever the locale.
        {{{"TERM", "linux"}, {"LANG", "en_GB.UTF-8"}}, term_glyphs::blocks, ""},
        {{{"TERM", "linux"}}, term_glyphs::blocks, ""},
        {{{"TERM", "linux-16color"}, {"LC_ALL", "C"}}, term_glyphs::blocks, ""},
        {{{"TERM", "dumb"}, {"LANG", "C.UTF-8"}},
         std::nullopt,
         "the terminal cannot draw the panel (TERM is 'dumb')"},
        {{{"LANG", "C.UTF-8"}},
         std::nullopt,
         "the terminal cannot draw the panel (TERM is not set)"},
    };
    for (const glyph_case& c : cases) {
        std::string line;
        for (const auto& [k, v] : c.vars) line += k + "=" + v + " ";
        SCOPED_TRACE(line);
        // Each row is parsed twice, once with the display left to the default and once with
        // --video=term. The glyphs, or the reason for having none, must agree between the two;
        // they differ just in whether the missing panel is a note or an error.
        const parsed by_default = parse({"song.mid"}, c.vars, true);
        ASSERT_TRUE(by_default.ok) << by_default.error.message;
        const parsed asked = parse({"--video=term", "song.mid"}, c.vars, true);
        if (c.glyphs) {
            EXPECT_EQ(by_default.s.video, video_choice::term);
            EXPECT_EQ(by_default.s.glyphs, *c.glyphs);
            // With a panel to draw there is nothing to explain, so the line stays empty.
            EXPECT_EQ(by_default.s.no_panel_line, "");
            ASSERT_TRUE(asked.ok) << asked.error.message;
            EXPECT_EQ(asked.s.glyphs, *c.glyphs);
            continue;
        }
        // Not drawn: by default one line says why, and asked for, it is refused with the reason.
        EXPECT_EQ(by_default.s.video, video_choice::none);
        // No row sets DISPLAY, so the line first says why there is no window and then why there is
        // no panel. A row with a display variable would choose the window and break this check.
        // `why` can be cut short, as for en_US, because just the start is compared.
        EXPECT_EQ(by_default.s.no_panel_line.rfind("no panel is drawn: no display for a window "
                                                   "(DISPLAY is not set), and " +
                                                       std::string(c.why),
                                                   0),
                  0u)
            << by_default.s.no_panel_line;
        ASSERT_FALSE(asked.ok);
        EXPECT_EQ(asked.error.status, 1);
        EXPECT_EQ(asked.error.message.rfind("--video: " + std::string(c.why), 0), 0u)
            << asked.error.message;
    }
}

// The terminal panel's keys come from the same terminal in real time: without one on standard
// input and without a script, it is refused when asked for, and left out by default, with a line.
TEST(SettingsParse, TheTerminalPanelNeedsItsKeys) {
    // Built by hand because parse sets both terminals alike, and this case needs output on a
    // terminal with input from elsewhere. TERM and LANG are good enough for the panel, so the
    // missing keys are the one reason left to refuse it.
    environment env;
    env.variables = {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}};
    env.stdout_terminal = true;
    env.stdin_terminal = false;
    const std::string why = "keys come from the terminal, and standard input is not one";
    const parsed asked = parse_in(env, {"--video", "term", "song.mid"});
    ASSERT_FALSE(asked.ok);
    EXPECT_EQ(asked.error.status, 1);
    EXPECT_EQ(asked.error.message.rfind("--video: " + why, 0), 0u) << asked.error.message;
    const parsed by_default = parse_in(env, {"song.mid"});
    ASSERT_TRUE(by_default.ok);
    EXPECT_EQ(by_default.s.video, video_choice::none);
    // A search anywhere in the line, not at its start, because the default's line begins with the
    // missing window. The refusal above has the reason right after the option's name.
    EXPECT_NE(by_default.s.no_panel_line.find(why), std::string::npos);
    // A key script types them; in virtual time only a script ever does, and nobody watches.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--video=term", "--keys", "F10 +1s F9 y", "song.mid"},
          std::vector<std::string>{"--keys", "F9 y", "song.mid"}}) {
        // The environment is the same as above; the script alone turns the refusal into a panel,
        // whether --video=term is said or left to the default.
        const parsed p = parse_in(env, args);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.video, video_choice::term);
    }
    const parsed virtual_run = parse_in(env, {"--virtual", "song.mid"});
    ASSERT_TRUE(virtual_run.ok);
    EXPECT_EQ(virtual_run.s.no_panel_line, "");
    // When no display is what was asked for, its absence needs no explanation, and the line stays
    // empty.
    EXPECT_EQ(parse_in(env, {"--video=none", "song.mid"}).s.no_panel_line, "");
}

// Sharp is the default, so the last check gives the variable the other value. Otherwise an option
// that was ignored would still end at sharp through the variable's absence.
TEST(SettingsParse, TheWindowScalesSharpUnlessAskedForWholePixels) {
    EXPECT_EQ(parse({"song.mid"}).s.scaling, window_scaling::sharp);
    EXPECT_EQ(parse({"--scale=integer"}).s.scaling, window_scaling::integer);
    EXPECT_EQ(parse({}, {{"VARNOLO_SCALE", "integer"}}).s.scaling, window_scaling::integer);
    EXPECT_EQ(parse({"--scale", "sharp"}, {{"VARNOLO_SCALE", "integer"}}).s.scaling,
              window_scaling::sharp);
}

// --render sets several things at once: virtual time, no display, an immediate start, an empty key
// script and a time limit. The target goes to the port the song plays on and the other port
// becomes null, so the row ending in 2 has its capture on the second port.
TEST(SettingsParse, RenderIsOneWholeRunInVirtualTimeIntoAFile) {
    struct render_case {
        std::vector<std::string> args;
        const char* com1;
        const char* com2;
    };
    // The ending after the last dot of the file's own name decides, in either case of letters.
    // "dir.v2/out.Ogg" is thus judged by Ogg, not by the dot in its directory. Sound of each
    // format goes through a wav: target, with the format left to the file's name. A written prefix
    // settles it without an ending, as for "wav:sound" and "capture:line".
    const render_case cases[] = {
        {{"-o", "out.wav", "song.mid"}, "wav:out.wav", "null"},
        {{"--render=OUT.WAV", "song.mid"}, "wav:OUT.WAV", "null"},
        {{"-o", "out.flac", "song.mid"}, "wav:out.flac", "null"},
        {{"-o", "dir.v2/out.Ogg", "song.mid"}, "wav:dir.v2/out.Ogg", "null"},
        {{"-o", "out.aiff", "song.mid"}, "wav:out.aiff", "null"},
        {{"-o", "OUT.AIF", "song.mid"}, "wav:OUT.AIF", "null"},
        {{"--render", "line.txt", "song.mid", "2"}, "null", "capture:line.txt"},
        {{"-oline.LOG", "song.mid"}, "capture:line.LOG", "null"},
        {{"-o", "capture:line", "song.mid"}, "capture:line", "null"},
        {{"-o", "capture:-", "song.mid"}, "capture:-", "null"},
        {{"-o", "wav:sound", "song.mid"}, "wav:sound", "null"},
    };
    for (const render_case& c : cases) {
        // Both variables would change an ordinary run, the first by giving it a script and the
        // second by opening a window. They are set so that the checks below show a render ignoring
        // them.
        const parsed p = parse(c.args, {{"VARNOLO_KEYS", "F1"}, {"DISPLAY", ":0"}});
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_TRUE(p.s.virtual_time);
        EXPECT_EQ(p.s.video, video_choice::none);
        EXPECT_EQ(p.s.com[0].value, c.com1);
        EXPECT_EQ(p.s.com[1].value, c.com2);
        // One hour, the limit a render gets when no --max-time is given.
        EXPECT_EQ(p.s.time_limit_units, 3600 * units_per_second);
        // Each song starts at once and plays to its end, whatever the variable's script says.
        EXPECT_TRUE(p.s.play);
        EXPECT_TRUE(p.s.script.empty());
    }
}

// A render into a name that says neither sound nor capture is refused, with the names taken.
TEST(SettingsParse, RenderRefusesANameThatIsNeitherSoundNorCapture) {
    // Each name comes close to a good one. In "out.wav.part" the last ending counts, ".wav" has
    // nothing before its dot, and the dot in "dir.flac/out" belongs to the directory.
    for (const char* file : {"out.mp3", "line", "out.wav.part", ".wav", "dir.flac/out"}) {
        SCOPED_TRACE(file);
        const parsed p = parse({"-o", file, "song.mid"});
        ASSERT_FALSE(p.ok);
        EXPECT_EQ(p.error.status, 2);
        EXPECT_FALSE(p.error.hint) << "one line";
        EXPECT_EQ(p.error.message, "--render: '" + std::string(file) +
                                       "' is not a file to render into: a name ending .wav, "
                                       ".flac, .ogg (Vorbis) or .aiff for the sound, .txt or "
                                       ".log (or capture:FILE) for a capture of the line");
    }
    // A wrong command line otherwise is followed by the usage hint.
    EXPECT_TRUE(parse({"--bogus"}).error.hint);
}

// -o - renders on standard output in the format --format names, WAV by default; a terminal
// there is refused, as a setting that cannot be used.
TEST(SettingsParse, RenderToStandardOutputInTheFormatNamed) {
    // A stream has no file name to tell its format, so `kind` carries it beside the target. That
    // is why four formats share the target "wav:-".
    struct stream_case {
        const char* format; // nullptr: none given
        const char* target;
        sound_file_kind kind;
    };
    // With no --format the kind is already wav, the same as when wav is named. A capture is no
    // sound, so its kind is none and its target has the other prefix.
    const stream_case cases[] = {
        {nullptr, "wav:-", sound_file_kind::wav}, {"wav", "wav:-", sound_file_kind::wav},
        {"flac", "wav:-", sound_file_kind::flac}, {"ogg", "wav:-", sound_file_kind::ogg},
        {"aiff", "wav:-", sound_file_kind::aiff}, {"capture", "capture:-", sound_file_kind::none},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(none)");
        std::vector<std::string> args = {"-o", "-", "song.mid"};
        if (c.format) args.insert(args.begin(), std::string("--format=") + c.format);
        const parsed p = parse(args);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_TRUE(p.s.render_to_stdout);
        EXPECT_EQ(p.s.render_target, c.target);
        EXPECT_EQ(p.s.com[0].value, c.target);
        EXPECT_EQ(p.s.render_kind, c.kind);
        EXPECT_TRUE(p.s.virtual_time);
    }
    EXPECT_FALSE(parse({"-o", "a.wav", "song.mid"}).s.render_to_stdout);
    // The last argument makes standard output a terminal, where the bytes of a sound file would be
    // of no use. The status is 1 because the line itself is well formed and succeeds above without
    // a terminal.
    const parsed on_terminal = parse({"-o", "-", "song.mid"}, {}, true);
    ASSERT_FALSE(on_terminal.ok);
    EXPECT_EQ(on_terminal.error.status, 1);
    EXPECT_EQ(on_terminal.error.message.rfind("--render: standard output is a terminal", 0), 0u)
        << on_terminal.error.message;
}

TEST(SettingsParse, MergeFromTheOptionOrTheVariableAutomaticByDefault) {
    struct merge_case {
        std::vector<std::string> args;
        variables vars;
        merge_choice merge;
    };
    // The variable has three spellings, auto, 1 and 0, and an empty one counts as unset. The two
    // options are opposites writing to one setting, so whichever comes later on the line decides,
    // whatever the variable says.
    const merge_case cases[] = {
        {{}, {}, merge_choice::automatic},
        {{}, {{"VARNOLO_MERGE", "auto"}}, merge_choice::automatic},
        {{}, {{"VARNOLO_MERGE", ""}}, merge_choice::automatic},
        {{"--merge"}, {}, merge_choice::always},
        {{}, {{"VARNOLO_MERGE", "1"}}, merge_choice::always},
        {{"--no-merge"}, {}, merge_choice::never},
        {{}, {{"VARNOLO_MERGE", "0"}}, merge_choice::never},
        // The option wins over the variable, and the last of the two options wins.
        {{"--no-merge"}, {{"VARNOLO_MERGE", "1"}}, merge_choice::never},
        {{"--merge", "--no-merge"}, {}, merge_choice::never},
        {{"--no-merge", "--merge"}, {{"VARNOLO_MERGE", "0"}}, merge_choice::always},
    };
    for (const merge_case& c : cases) {
        const parsed p = parse(c.args, c.vars);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.merge, c.merge);
    }
}

TEST(SettingsParse, TheListenersSettingsAndTheSongImage) {
    // The image fields have defaults, so a row about the listener's settings leaves them out and
    // still checks that the image was not touched.
    struct listener_case {
        std::vector<std::string> args;
        variables vars;
        listener_settings listener;
        int32_t image_bytes = largest_song_bytes;
        bool image_cuts = false;
    };
    // Builds the expected settings from the defaults with one change applied. As the whole struct
    // is compared, a row fails too when the parse changes a setting that it did not name.
    auto with = [](auto change) {
        listener_settings l;
        change(l);
        return l;
    };
    // Speed is kept in thousandths, so 0.9 and 90% both become 900 and 112.5% becomes 1125. The
    // rows with 0.25 and 4 sit on the limits, and the refused speeds further down lie just outside
    // them. `image_cuts` is true when a size is given, even the 67108864 row, and false for
    // "whole", which keeps largest_song_bytes.
    const listener_case cases[] = {
        {{}, {}, {}},
        {{}, {{"VARNOLO_SPEED", ""}, {"VARNOLO_VOLUME", ""}}, {}}, // empty: as if unset
        {{"--speed=0.9"}, {}, with([](auto& l) { l.speed_per_mille = 900; })},
        {{"--speed=90%"}, {}, with([](auto& l) { l.speed_per_mille = 900; })},
        {{"--speed", "112.5%"}, {}, with([](auto& l) { l.speed_per_mille = 1125; })},
        {{}, {{"VARNOLO_SPEED", "0.25"}}, with([](auto& l) { l.speed_per_mille = 250; })},
        {{"--speed=4"}, {{"VARNOLO_SPEED", "2"}}, with([](auto& l) { l.speed_per_mille = 4000; })},
        {{"--transpose=-24"}, {}, with([](auto& l) { l.transpose = -24; })},
        {{}, {{"VARNOLO_TRANSPOSE", "+7"}}, with([](auto& l) { l.transpose = 7; })},
        {{"--volume=0"}, {}, with([](auto& l) { l.volume_percent = 0; })},
        {{}, {{"VARNOLO_VOLUME", "100"}}, with([](auto& l) { l.volume_percent = 100; })},
        {{"--reset=xg"}, {}, with([](auto& l) { l.reset = reset_choice::xg; })},
        {{"--reset=gs", "--reset-wait=50ms"}, {}, with([](auto& l) {
             l.reset = reset_choice::gs;
             l.reset_wait_us = 50000;
         })},
        {{}, {{"VARNOLO_RESET", "gm"}, {"VARNOLO_RESET_WAIT", "0ms"}}, with([](auto& l) {
             l.reset = reset_choice::gm;
             l.reset_wait_us = 0;
         })},
        {{"--image=131072"}, {}, {}, 131072, true},
        {{}, {{"VARNOLO_IMAGE", "whole"}}, {}},
        {{"--image=67108864"}, {}, {}, 67108864, true},
    };
    for (const listener_case& c : cases) {
        const parsed p = parse(c.args, c.vars);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_TRUE(p.s.listener == c.listener) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(p.s.image_bytes, c.image_bytes);
        EXPECT_EQ(p.s.image_cuts, c.image_cuts);
    }
    // 0.249 and 4.001 are one thousandth past the limits, and 401% is 4.01. 1.2345 is finer than a
    // thousandth, and ".5" lacks the digit before its point. The others are not numbers in the
    // form taken.
    for (const char* speed : {"0.249", "4.001", "401%", "1.2345", "1.25%%", ".5", "1,5", "x", "%"})
        EXPECT_FALSE(parse({std::string("--speed=") + speed}).ok) << speed;
    // 131073 is one more than the accepted 131072, and 67125248 is 16384 more than the accepted
    // 67108864. A unit, as in 128k, is not understood.
    for (const char* image : {"0", "16383", "131073", "67125248", "128k"})
        EXPECT_FALSE(parse({std::string("--image=") + image}).ok) << image;
    // An empty variable is taken as unset, as the second row of the table shows, but an empty
    // option was written on purpose and is refused as a wrong command line.
    const parsed empty = parse({"--volume="});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error.status, 2);
}

// "fast" and the empty clock are errors when the variable stands alone, as the first table has
// them, and so is "yes" for the merge. The flag makes the parse succeed, so a variable that loses
// to its option is not an error.
TEST(SettingsParse, AFlagStandsForItsVariablesValueAndWinsOverAnyValueOfIt) {
    for (const char* clock : {"real", "fast", ""}) {
        SCOPED_TRACE(clock);
        const parsed p = parse({"--virtual"}, {{"VARNOLO_CLOCK", clock}});
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_TRUE(p.s.virtual_time);
    }
    for (const char* merge : {"0", "yes"}) {
        SCOPED_TRACE(merge);
        const parsed p = parse({"--merge"}, {{"VARNOLO_MERGE", merge}});
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.merge, merge_choice::always);
    }
}

// Two independent answers. Keys come from the terminal if standard input is one and the run is in
// real time, which a render is not. Progress is shown if the run is a render and standard error is
// a terminal, so it cannot mix with a render written to standard output.
TEST(SettingsParse, TheTerminalsSayWhereKeysComeFromAndWhetherARenderShowsItsProgress) {
    struct terminal_case {
        std::vector<std::string> args;
        bool stdin_terminal, stderr_terminal;
        bool terminal_keys, render_progress;
    };
    const terminal_case cases[] = {
        {{"song.mid"}, true, false, true, false},
        {{"song.mid"}, false, true, false, false},
        {{"--virtual", "song.mid"}, true, true, false, false}, // no key can come live
        {{"-o", "out.wav", "song.mid"}, true, true, false, true},
        {{"-o", "out.wav", "song.mid"}, true, false, false, false},
        {{"--render=line.txt", "song.mid"}, false, true, false, true},
    };
    for (const terminal_case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line + (c.stdin_terminal ? "stdin " : "") +
                     (c.stderr_terminal ? "stderr" : ""));
        // parse has no flag for standard error, so the environment is made here. It holds no
        // variables, which shows that terminal_keys does not depend on a panel being drawn.
        environment env;
        env.stdin_terminal = c.stdin_terminal;
        env.stderr_terminal = c.stderr_terminal;
        const parsed p = parse_in(env, c.args);
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_EQ(p.s.terminal_keys, c.terminal_keys);
        EXPECT_EQ(p.s.render_progress, c.render_progress);
    }
}

// The words are looked for anywhere in the text, so the usage can be laid out anew without
// breaking the test. A new option has to be added to this list by hand to be covered.
TEST(SettingsParse, TheUsageNamesEveryOptionAndTarget) {
    const std::string usage = usage_text();
    for (const char* word :
         {"--help",           "--version",   "--com1",       "--com2",     "--device",
          "--soundfont",      "--video",     "--virtual",    "--keys",     "--snapshot",
          "--render",         "--max-time",  "--merge",      "--priority", "--list-devices",
          "--scale",          "wav:FILE",    "capture:FILE", "synth",      "null",
          "VARNOLO_COM1",     "Exit status", "--play",       "--port",     "--loop",
          "--shuffle[=SEED]", "--no-merge",  "PgDn",         ".m3u"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

} // namespace

namespace {

// A key script as @FILE: read from the file, whose blanks, tabs and line ends (Unix or DOS)
// separate items, from the option or the variable; "@" alone or "@" and a blank stays the key
// @, as it always was; a file that cannot be read, or an item in it that cannot be used, is
// an error naming the setting and the file.
TEST(SettingsParse, AKeyScriptFromAFile) {
    const std::string dir = scratch_dir();
    const std::string script = dir + "/keys.txt";
    // The stream is a temporary, closed at the end of the statement, so the script is fully on
    // disk before a parse opens it. It mixes a Unix line end, a tab, a DOS line end and a double
    // blank, each of which must count as one separator.
    std::ofstream(script) << "F10\n+2s\tsnap:a.png\r\nF9  y\n";
    std::ofstream(dir + "/bad.txt") << "F10\nBogus\n";
    // Each item fills in the field its kind uses, a code, a wait or a path, and leaves the others
    // zero or empty. The path is "a.png", without the snap: prefix.
    const std::vector<key_script_item> expected = {
        {key_script_item::key, key_code_for_name("F10"), 0, {}},
        {key_script_item::wait, 0, 2 * units_per_second, {}},
        {key_script_item::snap, 0, 0, "a.png"},
        {key_script_item::key, key_code_for_name("F9"), 0, {}},
        {key_script_item::key, key_code_for_name("y"), 0, {}}};
    // Compares item by item through the four fields. Passing both ends to std::equal makes lists
    // of different length unequal instead of reading past the shorter one.
    auto same = [](const std::vector<key_script_item>& a, const std::vector<key_script_item>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.kind == y.kind && x.code == y.code && x.wait_units == y.wait_units &&
                   x.path == y.path;
        });
    };
    // The second parse also sets VARNOLO_KEYS to F1, so it passes just when the option's file
    // replaces the variable's script.
    for (const parsed& p : {parse({}, {{"VARNOLO_KEYS", "@" + script}}),
                            parse({"--keys=@" + script}, {{"VARNOLO_KEYS", "F1"}})}) {
        ASSERT_TRUE(p.ok) << p.error.message;
        EXPECT_TRUE(same(p.s.script, expected));
    }
    const uint16_t at = key_code_for_name("@");
    // Should the name have no code, a 0 on both sides of the comparisons below would pass for a
    // match.
    ASSERT_NE(at, 0);
    parsed p = parse({}, {{"VARNOLO_KEYS", "@"}});
    ASSERT_TRUE(p.ok) << p.error.message;
    EXPECT_TRUE(same(p.s.script, {{key_script_item::key, at, 0, {}}}));
    // The blank straight after the @ keeps it a key, and y follows as the next item. Without the
    // blank, "@y" would name a file.
    p = parse({"--keys", "@ y"});
    ASSERT_TRUE(p.ok) << p.error.message;
    EXPECT_TRUE(same(p.s.script, {{key_script_item::key, at, 0, {}},
                                  {key_script_item::key, key_code_for_name("y"), 0, {}}}));

    // A missing file is status 1, an unusable value. The message names the setting, then the path
    // without its @, then the system's own text for the failure.
    p = parse({}, {{"VARNOLO_KEYS", "@" + dir + "/none.txt"}});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.status, 1);
    EXPECT_EQ(p.error.message,
              "VARNOLO_KEYS: cannot read " + dir + "/none.txt: No such file or directory");
    p = parse({"--keys=@" + dir + "/bad.txt"});
    EXPECT_FALSE(p.ok);
    // The path stands between the setting and the complaint, so a wrong item in a file is not
    // looked for on the command line. The good F10 before it does not save the script: one bad
    // item refuses the whole.
    EXPECT_EQ(p.error.message, "--keys: " + dir + "/bad.txt: unknown key 'Bogus'");
}

} // namespace

namespace {

// Each setting of a few values refuses any other with one line that lists them, naming where
// it was said.
TEST(SettingsChoices, AValueThatIsNoneOfTheChoicesIsOneLineListingThem) {
    // Here `message` is the whole error and not just its start, because the list of choices at its
    // end is what is being tested.
    struct choice_case {
        std::vector<std::string> args;
        std::map<std::string, std::string> vars;
        const char* message;
    };
    const choice_case cases[] = {
        {{}, {{"VARNOLO_VIDEO", "x"}}, "VARNOLO_VIDEO: 'x' is not none, sdl or term"},
        {{"--scale=x"}, {}, "--scale: 'x' is not sharp or integer"},
        {{}, {{"VARNOLO_CLOCK", "x"}}, "VARNOLO_CLOCK: 'x' is not real or virtual"},
        {{}, {{"VARNOLO_MERGE", "x"}}, "VARNOLO_MERGE: 'x' is not auto, 1 or 0"},
        {{"--priority", "x"}, {}, "--priority: 'x' is not normal or realtime"},
        {{"--port=x", "a.mid"}, {}, "--port: 'x' is not 1 or 2"},
    };
    for (const choice_case& c : cases) {
        const parsed p = parse(c.args, c.vars);
        ASSERT_FALSE(p.ok) << c.message;
        EXPECT_EQ(p.error.status, 1);
        EXPECT_EQ(p.error.message, c.message);
    }
    // The choices come in the order the message lists them, so the vector is compared in order. A
    // device can be a path or a file and has no fixed list, so its answer is empty.
    EXPECT_EQ(setting_choices("video"), (std::vector<std::string>{"none", "sdl", "term"}));
    EXPECT_TRUE(setting_choices("device").empty());
}

} // namespace
