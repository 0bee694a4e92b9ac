// Renders into files by name, as a user gives them to -o: each sound format read back with
// libsndfile (its length against the song's, and not silent), names that are refused, and an
// earlier file of the same name, which a render replaces only when it ends well: a song that
// does not load, a full file system and a stop signal leave it byte for byte, with no
// temporary file beside it.
#include "player_run.h"
#include "pty_session.h"
#include "song_builder.h"
#include "wav_check.h"
#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A song of `seconds` of notes, one every half second. One that `never_ends` then waits for
// ever at the fastest tempo, its timer interrupting some 54,000 times a second: rendering it
// takes a long while, until --max-time, on any machine.
void write_long_song(const std::string& path, int seconds, bool never_ends = false) {
    song_builder song;
    song.event(0, {0xC0, 0x00});
    for (int i = 0; i < 2 * seconds; ++i)
        song.event(i ? 24 : 0, {0x90, uint8_t(60 + i % 12), 0x64}).event(24, {0x80, 60, 0});
    if (never_ends) song.tempo(0, 1832); // 32,751 beats a minute
    // A delta beyond what the player's signed count holds never runs out.
    song.end(never_ends ? 0xFFFFFFFF : 0);
    song.write(path);
}

struct sound_file {
    bool opened = false;
    int format = 0;
    int channels = 0, rate = 0;
    std::vector<float> samples; // interleaved
    double rms(double from_s, double to_s) const {
        const size_t a = size_t(from_s * rate) * 2,
                     z = std::min(samples.size(), size_t(to_s * rate) * 2);
        double sum = 0;
        for (size_t i = a; i < z; ++i) sum += double(samples[i]) * samples[i];
        return z > a ? std::sqrt(sum / double(z - a)) : 0;
    }
    double seconds() const { return rate ? double(samples.size() / 2) / rate : 0; }
};

sound_file read_sound(const std::string& path) {
    sound_file s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.opened = true;
    s.format = info.format;
    s.channels = info.channels;
    s.rate = info.samplerate;
    std::vector<float> block(8192);
    sf_count_t got;
    while ((got = sf_read_float(f, block.data(), sf_count_t(block.size()))) > 0)
        s.samples.insert(s.samples.end(), block.begin(), block.begin() + got);
    sf_close(f);
    return s;
}

// The files in `dir` other than those named.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
}

const std::vector<std::string> run_files = {"stdin.txt", "stdout.txt", "stderr.txt"};

std::vector<std::string> with(std::vector<std::string> names, const std::string& more) {
    names.push_back(more);
    return names;
}

TEST(RenderFiles, EachSoundFormatByItsNameReadsBackAsTheSong) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    struct format_case {
        const char* file;
        int major; // libsndfile's container
        int minor; // and encoding
    };
    const format_case cases[] = {
        {"out.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {"OUT.FLAC", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"out.aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
        {"out.Aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    };
    std::vector<float> wav_samples;
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.file);
        const player_result r = run_player(dir, {"-o", c.file, "song.mid"}, {});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const sound_file s = read_sound(dir + "/" + c.file);
        ASSERT_TRUE(s.opened) << sf_strerror(nullptr);
        EXPECT_EQ(s.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(s.format & SF_FORMAT_SUBMASK, c.minor);
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.rate, 44100);
        // The song's 3 s, its stop (a clock tick or so) and the second of release.
        EXPECT_GE(s.seconds(), 4.0);
        EXPECT_LE(s.seconds(), 4.2);
        EXPECT_GT(s.rms(0.55, 0.95), 0.01) << "the first note";
        EXPECT_GT(s.rms(2.05, 2.45), 0.01) << "the second note";
        EXPECT_LT(s.rms(0, 0.45), 0.0001) << "nothing before the first note";
        EXPECT_LT(s.rms(3.5, 4.0), 0.001) << "nothing after the stop";
        if (c.major == SF_FORMAT_WAV) wav_samples = s.samples;
        // The lossless files hold the WAV's samples.
        if (c.minor == SF_FORMAT_PCM_16 && !wav_samples.empty()) {
            EXPECT_TRUE(s.samples == wav_samples) << "not the WAV's samples";
        }
    }
    // The same run gives the same FLAC and AIFF file.
    for (const char* file : {"OUT.FLAC", "out.aiff"}) {
        const std::string first = read_text(dir + "/" + file);
        ASSERT_EQ(run_player(dir, {"-o", file, "song.mid"}, {}).status, 0);
        EXPECT_TRUE(read_text(dir + "/" + file) == first) << file << " differs";
    }
}

TEST(RenderFiles, ANameThatIsNeitherSoundNorCaptureIsRefused) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    for (const char* file : {"out.mp3", "out"}) {
        SCOPED_TRACE(file);
        const player_result r = run_player(dir, {"-o", file, "song.mid"}, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varnolo: --render: '" + std::string(file) +
                             "' is not a file to render into: a name ending .wav, .flac, .ogg "
                             "(Vorbis) or .aiff for the sound, .txt or .log (or capture:FILE) for "
                             "a capture of the line\n");
        EXPECT_EQ(others_in(dir, with(run_files, "song.mid")), std::vector<std::string>{});
    }
    // Any name, as a capture that says so.
    const player_result r = run_player(dir, {"-o", "capture:line.dat", "song.mid"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(dir + "/line.dat").rfind("# 2400 8N1 -DTR -RTS\n", 0), 0u);
}

// -o plays each song once: --loop with it, which rendered until the time limit, is a wrong
// command line, and nothing is written.
TEST(RenderFiles, LoopWithARenderIsRefusedAndWritesNothing) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--loop", "-o", "loop.wav", "song.mid"},
          std::vector<std::string>{"-o", "loop.txt", "--loop", "song.mid"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const player_result r = run_player(dir, args, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varnolo: --render plays each song once; it takes no --loop\n"
                         "Try 'varnolo --help' for more information.\n");
        EXPECT_EQ(others_in(dir, with(run_files, "song.mid")), std::vector<std::string>{});
    }
}

// `-o -` in a shell pipeline: the player's exit status, and what came through the pipe.
struct piped_render {
    int status = -1;
    std::string sound, err;
};

piped_render render_into_pipe(const std::string& dir, const std::string& options) {
    const std::string command = "cd '" + dir + "' && { VARNOLO_COM2=null '" VARNOLO_EXE "' " +
                                options + " -o - song.mid 2>err.txt; echo $? >status.txt; } " +
                                "| cat >piped";
    piped_render r;
    if (std::system(command.c_str()) != 0) return r;
    r.status = std::stoi(read_text(dir + "/status.txt"));
    r.sound = read_text(dir + "/piped");
    r.err = read_text(dir + "/err.txt");
    return r;
}

// Into a pipe, each format as a file of its name holds it, and the report on standard error,
// as the render into a file prints it on standard output.
TEST(RenderFiles, IntoAPipeEachFormatIsTheFilesSoundAndTheReportGoesToStandardError) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    const player_result wav = run_player(dir, {"-o", "ref.wav", "song.mid"}, {});
    ASSERT_EQ(wav.status, 0) << wav.err;
    ASSERT_NE(wav.out, "");
    const std::vector<float> wav_samples = read_sound(dir + "/ref.wav").samples;
    for (const char* format : {"", "--format=wav", "--format=flac", "--format=ogg", "--format=aiff",
                               "--format=capture"}) {
        SCOPED_TRACE(format);
        const std::string name = *format ? std::string(format).substr(9) : "wav";
        const std::string file = "ref." + (name == "capture" ? std::string("txt") : name);
        ASSERT_EQ(run_player(dir, {"-o", file, "song.mid"}, {}).status, 0);
        const std::string by_name = read_text(dir + "/" + file);
        const piped_render r = render_into_pipe(dir, format);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, wav.out) << "the report";
        if (name == "capture") {
            EXPECT_TRUE(r.sound == by_name) << "not the capture's text";
            continue;
        }
        if (name == "wav") {
            // Byte for byte but the sizes, which a stream gives as unknown.
            std::string expected = by_name;
            ASSERT_GE(expected.size(), 44u);
            ASSERT_EQ(expected.substr(36, 4), "data");
            expected.replace(4, 4, "\xFF\xFF\xFF\xFF").replace(40, 4, "\xFF\xFF\xFF\xFF");
            EXPECT_TRUE(r.sound == expected) << "not the file's WAV with unknown sizes";
        }
        const sound_file s = read_sound(dir + "/piped");
        ASSERT_TRUE(s.opened) << sf_strerror(nullptr);
        const sound_file f = read_sound(dir + "/" + file);
        EXPECT_EQ(s.format, f.format);
        EXPECT_EQ(s.samples.size(), f.samples.size());
        if (name != "ogg")
            EXPECT_TRUE(s.samples == wav_samples) << "not the WAV's samples";
        else
            EXPECT_GT(s.rms(0.55, 0.95), 0.01) << "the first note";
    }
}

// Standard output redirected to a file: the file a render of that name would be.
TEST(RenderFiles, StandardOutputOnAFileGetsTheWholeFile) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    ASSERT_EQ(run_player(dir, {"-o", "ref.wav", "song.mid"}, {}).status, 0);
    const player_result r = run_player(dir, {"-o", "-", "song.mid"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == read_text(dir + "/ref.wav")) << "not the render's file";
    EXPECT_NE(r.err.find("Total Step"), std::string::npos) << r.err;
}

// A terminal takes no sound file: refused before anything is written to it.
TEST(RenderFiles, ATerminalAsStandardOutputIsRefused) {
    const std::string dir = scratch_dir();
    two_note_song().write(dir + "/song.mid");
    pty_session t;
    ASSERT_TRUE(t.start(dir, {VARNOLO_EXE, "-o", "-", "song.mid"}, {{"VARNOLO_COM1", "null"}}));
    const std::string line = "varnolo: --render: standard output is a terminal; send it into a "
                             "pipe or a file (varnolo -o - song.mid | aplay)\r\n";
    EXPECT_TRUE(t.wait_for_output(line)) << t.output();
    EXPECT_EQ(t.wait_status(), 1);
    EXPECT_EQ(t.output(), line);
}

// An earlier file of the render's name, and what each way of ending leaves of it.
class RenderOverAFile : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        dir = scratch_dir();
        file = GetParam();
        two_note_song().write(dir + "/song.mid");
        std::ofstream(dir + "/" + file, std::ios::binary) << earlier;
    }
    void expect_left_as_it_was(const std::string& how) {
        EXPECT_EQ(read_text(dir + "/" + file), earlier) << how;
        EXPECT_EQ(others_in(dir, with(with(run_files, "song.mid"), file)),
                  std::vector<std::string>{})
            << how << ": a file left beside it";
    }
    std::string dir, file;
    const std::string earlier = "an earlier render, kept\n";
};

TEST_P(RenderOverAFile, ARenderThatEndsWellTakesItsPlace) {
    const player_result r = run_player(dir, {"-o", file, "song.mid"}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string now = read_text(dir + "/" + file);
    EXPECT_NE(now, earlier);
    EXPECT_GT(now.size(), 1000u);
    EXPECT_EQ(others_in(dir, with(with(run_files, "song.mid"), file)), std::vector<std::string>{});
    // Made as a new file would be: readable by others where the mask allows.
    struct stat info {};
    ASSERT_EQ(stat((dir + "/" + file).c_str(), &info), 0);
    EXPECT_EQ(
        info.st_mode & 0777, 0666u & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
}

TEST_P(RenderOverAFile, ASongThatDoesNotLoadLeavesItAsItWas) {
    const player_result r = run_player(dir, {"-o", file, "missing.mid"}, {});
    EXPECT_EQ(r.status, 1);
    expect_left_as_it_was("a missing song");
    std::ofstream(dir + "/bad.mid") << "not a song";
    EXPECT_EQ(run_player(dir, {"-o", file, "bad.mid"}, {}).status, 1);
    std::filesystem::remove(dir + "/bad.mid");
    expect_left_as_it_was("a song that is no MIDI file");
}

TEST_P(RenderOverAFile, AWriteThatFailsLeavesItAsItWas) {
    // A file size limit in the render's own shell, nothing ignored but what makes the write
    // fail with EFBIG; the short song's capture is some 2 KB, its sound 700 KB.
    const bool capture = file.ends_with(".txt");
    const pid_t pid = start_player(dir, {"-o", file, "song.mid"}, {}, "",
                                   file_size_limit(capture ? 1000 : 20000));
    const player_result r = wait_player(pid, dir);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, "varnolo: --render: " + std::string(capture ? "capture:" : "wav:") + file +
                         ": File too large\n");
    expect_left_as_it_was("a write that failed");
}

// The same full file system on a song that outlasts --max-time: the time limit does not hide
// the failed output (3 would say that the render took FILE's place).
TEST_P(RenderOverAFile, AWriteThatFailsBeforeTheTimeLimitStillGivesFour) {
    write_long_song(dir + "/long.mid", 600);
    const bool capture = file.ends_with(".txt");
    const pid_t pid = start_player(dir, {"--max-time=20s", "-o", file, "long.mid"}, {}, "",
                                   file_size_limit(capture ? 1000 : 20000));
    const player_result r = wait_player(pid, dir);
    EXPECT_EQ(r.status, 4) << r.err;
    // A capture says its failure when it writes what it holds, at the end.
    const std::string failed = "varnolo: --render: " + std::string(capture ? "capture:" : "wav:") +
                               file + ": File too large\n";
    const std::string time_limit =
        "varnolo: --max-time: the song still plays after 20s; ending the run\n";
    EXPECT_EQ(r.err, capture ? time_limit + failed : failed + time_limit);
    std::filesystem::remove(dir + "/long.mid");
    expect_left_as_it_was("a write that failed, then the time limit");
}

TEST_P(RenderOverAFile, AStopSignalLeavesItAsItWas) {
    // Ten minutes of notes, enough to write the file beside the earlier one, then a wait that
    // goes on rendering, however fast the machine, until the signal.
    write_long_song(dir + "/long.mid", 600, true);
    const pid_t pid = start_player(dir, {"-o", file, "long.mid"}, {});
    // The render is under way: its file beside the earlier one has grown.
    const bool rendering = wait_until([&] {
        for (const std::string& name : others_in(dir, with(with(run_files, "long.mid"), file)))
            if (std::filesystem::file_size(dir + "/" + name) > 20000 && name != "song.mid")
                return true;
        return false;
    });
    kill(pid, SIGTERM);
    const player_result r = wait_player(pid, dir);
    ASSERT_TRUE(rendering) << "no render under way";
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    std::filesystem::remove(dir + "/long.mid");
    expect_left_as_it_was("a stop signal");
}

// On a terminal the render shows its progress on one line, which makes way for a message: the
// message starts a line of its own.
TEST(RenderProgress, ALineOnTheTerminalThatMakesWayForAMessage) {
    const std::string dir = scratch_dir();
    write_long_song(dir + "/long.mid", 600);
    pty_session t;
    // A file size limit of 1 MB: the sound of some six seconds.
    ASSERT_TRUE(
        t.start(dir, {"sh", "-c", "ulimit -f 2048; exec \"$0\" -o out.wav long.mid", VARNOLO_EXE},
                {{"VARNOLO_COM1", "null"}}));
    EXPECT_EQ(t.wait_status(), 4);
    // The terminal hands on the last of what the player wrote after it has ended.
    const std::string message = "varnolo: --render: wav:out.wav: File too large\r\n";
    ASSERT_TRUE(t.wait_for_output(message)) << t.output();
    const std::string out = t.output();
    const size_t said = out.find(message);
    // The time played and the song's length, cleared to the line's end.
    const size_t progress = out.find("\rvarnolo: rendering 0:00 of 9:59\x1b[K");
    EXPECT_LT(progress, said) << out;
    EXPECT_EQ(out.substr(said - 4, 4), "\r\x1b[K") << out;
}

// The program's report after a render shown on the terminal starts on a line of its own: the
// progress line is cleared first, each song's.
TEST(RenderProgress, TheReportStartsOnALineOfItsOwn) {
    const std::string dir = scratch_dir();
    write_long_song(dir + "/long.mid", 120);
    for (const bool to_pipe : {false, true}) {
        SCOPED_TRACE(to_pipe ? "-o -" : "-o out.wav");
        pty_session t;
        ASSERT_TRUE(t.start(dir,
                            {"sh", "-c",
                             to_pipe ? "\"$0\" -o - long.mid long.mid | cat >/dev/null"
                                     : "exec \"$0\" -o out.wav long.mid long.mid",
                             VARNOLO_EXE},
                            {{"VARNOLO_COM1", "null"}}));
        EXPECT_EQ(t.wait_status(), 0);
        ASSERT_TRUE(t.wait_for_output("Play  Time")) << t.output();
        ASSERT_TRUE(wait_until([&] {
            const std::string out = t.output();
            return out.find("Play  Time", out.find("Song 2 of 2")) != std::string::npos;
        })) << t.output();
        const std::string out = t.output();
        EXPECT_NE(out.find("\rvarnolo: rendering 1/2 0:00 of 1:59\x1b[K"), std::string::npos)
            << out;
        int reports = 0;
        for (size_t at = out.find("Total Step"); at != std::string::npos;
             at = out.find("Total Step", at + 1), ++reports) {
            const size_t line = out.rfind('\n', at);
            const std::string before = out.substr(line + 1, at - line - 1);
            const size_t back = before.rfind('\r');
            EXPECT_TRUE(back == std::string::npos || before.substr(back) == "\r\x1b[K")
                << "the report runs on from: " << before;
        }
        EXPECT_EQ(reports, 2) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RenderOverAFile, testing::Values("out.wav", "out.flac", "line.txt"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(name.find('.') + 1);
                         });

} // namespace
