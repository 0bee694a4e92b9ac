// Several songs in real time, as a user plays them: PgDn, PgUp and Space typed in a terminal
// (tmux) while the panel is drawn there, and a pause by Space and by Ctrl+Z measured at the far
// end of a pseudo-terminal cable: silence while paused, then the rest of the song spaced as it
// is without the pause.
#include "player_run.h"
#include "session_checks.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A terminal of its own, on a tmux server of its own: a pane running one command. Each pane has
// a socket of its own, since a server told to quit may still hold its socket when the next pane
// starts, and a new session on it then fails.
struct tmux_pane {
    std::string socket;
    explicit tmux_pane(const std::string& dir)
        : socket(dir + "/tmux" + std::to_string(++panes_made()) + ".sock") {}
    static int& panes_made() {
        static int made = 0;
        return made;
    }
    ~tmux_pane() { std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str()); }
    bool start(const std::string& command) const {
        return std::system(("tmux -S " + socket + " new-session -d -x 170 -y 56 '" + command + "'")
                               .c_str()) == 0;
    }
    std::string screen() const {
        return command_output("tmux -S " + socket + " capture-pane -p -t 0 2>/dev/null");
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    void keys(const std::string& keys) const {
        std::system(("tmux -S " + socket + " send-keys -t 0 " + keys).c_str());
    }
    pid_t shell() const {
        return std::atoi(
            command_output("tmux -S " + socket + " display -p -t 0 '#{pane_pid}'").c_str());
    }
};

// The line ends with the stop's reset messages.
bool ends_with_stop(const std::vector<line_byte>& line) {
    return line.size() >= 112 && last_bytes(line, 112) == stop_sequence_bytes();
}

// The one child of process `parent`, or 0.
pid_t child_of(pid_t parent) {
    const std::string out = command_output("pgrep -P " + std::to_string(parent));
    return std::atoi(out.c_str());
}

// The far end of a pseudo-terminal cable that notes when each byte came, in microseconds.
class timed_far_end {
  public:
    timed_far_end() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        thread_ = std::thread([this] { run(); });
    }
    ~timed_far_end() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
    }
    const std::string& slave() const { return slave_; }
    std::vector<line_byte> bytes() const {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    size_t count() const { return bytes().size(); }

  private:
    void run() {
        const auto start = std::chrono::steady_clock::now();
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) != 1 || !(p.revents & POLLIN)) {
                if (p.revents & POLLHUP) usleep(5000); // the slave is closed
                continue;
            }
            uint8_t buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            std::lock_guard<std::mutex> hold(lock_);
            for (ssize_t i = 0; i < n; ++i) bytes_.push_back({uint64_t(us), buffer[i]});
        }
    }
    int master_ = -1;
    std::string slave_;
    mutable std::mutex lock_;
    std::vector<line_byte> bytes_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The player's command line in a pane: real time, the rest of the settings as given; its exit
// status then written to status.txt, unless the shell is to write it later (a job stopped by
// Ctrl+Z ends the command line there).
std::string player_command(const std::string& dir, const std::string& settings,
                           const std::string& args, bool status_now = true) {
    return "cd " + dir +
           " && env TERM=xterm-256color VARNOLO_CLOCK=real VARNOLO_PRIORITY=normal "
           "VARNOLO_COM2=null " +
           settings + " " + VARNOLO_EXE + " " + args + " 2>err.txt" +
           (status_now ? "; echo $? >status.txt" : "");
}

TEST(SessionTerminal, PgDnPgUpAndSpaceTypedInTheTerminal) {
    NEED_PROGRAM("tmux");
    const std::string dir = scratch_dir();
    marked_song(0, 60, 16).write(dir + "/a.mid");
    marked_song(1, 62, 16).write(dir + "/b.mid");
    marked_song(2, 64, 16).write(dir + "/c.mid");
    const auto line_has = [&](size_t count, int channel) {
        return capture_has_songs(dir + "/line.txt", count, channel);
    };
    tmux_pane pane(dir);
    ASSERT_TRUE(pane.start(player_command(dir, "VARNOLO_VIDEO=term VARNOLO_COM1=capture:line.txt",
                                          "a.mid b.mid c.mid") +
                           "; sleep 60"));
    ASSERT_TRUE(wait_until([&] { return pane.shows("1/3 a.mid  playing 0:01"); })) << pane.screen();
    pane.keys("Space");
    EXPECT_TRUE(wait_until([&] { return pane.shows("1/3 a.mid  paused"); })) << pane.screen();
    pane.keys("Space");
    EXPECT_TRUE(wait_until([&] { return pane.shows("1/3 a.mid  playing"); })) << pane.screen();
    pane.keys("NPage");
    EXPECT_TRUE(wait_until([&] { return pane.shows("2/3 b.mid  playing"); })) << pane.screen();
    // The panel stays up between the songs, and nothing the songs printed is on it.
    EXPECT_FALSE(pane.shows("Total Step")) << pane.screen();
    EXPECT_TRUE(wait_until([&] { return line_has(2, 1); })) << "b's first note";
    pane.keys("PPage");
    EXPECT_TRUE(wait_until([&] { return pane.shows("1/3 a.mid  playing"); })) << pane.screen();
    EXPECT_TRUE(wait_until([&] { return line_has(3, 0); })) << "a's first note, again";
    pane.keys("F9");
    pane.keys("y");
    ASSERT_TRUE(wait_until([&] { return !read_text(dir + "/status.txt").empty(); }))
        << pane.screen();
    EXPECT_EQ(read_text(dir + "/status.txt"), "0\n");
    EXPECT_EQ(read_text(dir + "/err.txt"), "");
    // The reports, held while the panel was up, on the normal screen in their order.
    const std::string shown = pane.screen();
    const size_t second = shown.find("Song 2 of 3: b.mid");
    const size_t again = shown.find("Song 1 of 3: a.mid", shown.find("Total Step"));
    EXPECT_NE(second, std::string::npos) << shown;
    EXPECT_NE(again, std::string::npos) << shown;
    EXPECT_LT(second, again) << shown;
    EXPECT_NE(shown.find("Play  Time", again), std::string::npos) << shown;
    // On the line: a, then b, then a again; a's first run paused once, its notes ended.
    const auto songs = songs_on_the_line(read_capture_lines(dir + "/line.txt"));
    ASSERT_EQ(channels_of(songs), (std::vector<int>{0, 1, 0}));
    EXPECT_LT(all_notes_off_at(songs[0], 0), songs[0].size());
    for (const auto& song : songs) EXPECT_EQ(last_bytes(song, 112), stop_sequence_bytes());
}

// Ctrl+Right, Ctrl+Left and Home typed in a terminal in tmux (xterm's ESC [1;5C, ESC [1;5D and
// its Home): the status line shows the new time, and the run that a seek back ended printed
// nothing.
TEST(SessionTerminal, CtrlRightCtrlLeftAndHomeSeekInTheTerminal) {
    NEED_PROGRAM("tmux");
    const std::string dir = scratch_dir();
    marked_song(0, 60, 200).write(dir + "/a.mid");
    tmux_pane pane(dir);
    ASSERT_TRUE(pane.start(
        player_command(dir, "VARNOLO_VIDEO=term VARNOLO_COM1=capture:line.txt", "-p a.mid") +
        "; sleep 60"));
    ASSERT_TRUE(wait_until([&] { return pane.shows("a.mid  playing 0:0"); })) << pane.screen();
    pane.keys("C-Right");
    pane.keys("C-Right");
    EXPECT_TRUE(wait_until([&] { return pane.shows("a.mid  playing 0:2"); })) << pane.screen();
    pane.keys("C-Left");
    EXPECT_TRUE(wait_until([&] { return pane.shows("a.mid  playing 0:1"); })) << pane.screen();
    pane.keys("Home");
    EXPECT_TRUE(wait_until([&] { return pane.shows("a.mid  playing 0:0"); })) << pane.screen();
    pane.keys("F9");
    pane.keys("y");
    ASSERT_TRUE(wait_until([&] { return !read_text(dir + "/status.txt").empty(); }))
        << pane.screen();
    EXPECT_EQ(read_text(dir + "/status.txt"), "0\n");
    EXPECT_EQ(read_text(dir + "/err.txt"), "");
    const std::string shown = pane.screen();
    EXPECT_EQ(shown.find("Total Step"), shown.rfind("Total Step")) << shown;
    EXPECT_EQ(shown.find("Now Loading"), shown.rfind("Now Loading")) << shown;
}

// The median of the values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The song keeps its spacing: each message's time less its time when the song plays alone is
// the same for every message before the pause, and for every message after it. A pseudo-terminal
// passes a byte on late now and then (tens of milliseconds on a loaded machine), which moves that
// one message: a couple of those are let pass. A burst of what fell due while the song stood
// still would bring the messages after the first one after the pause earlier by up to 100 ms.
// Between the two parts the song stood still.
void expect_the_same_spacing(const std::vector<line_byte>& line, size_t notes_off,
                             const std::vector<channel_message>& alone, uint64_t stood_still_us) {
    std::vector<line_byte> without_pause(line.begin(), line.begin() + long(notes_off));
    // The status byte given again after the notes were ended goes with the rest.
    without_pause.insert(without_pause.end(), line.begin() + long(notes_off + 3), line.end());
    const auto played = read_messages(without_pause);
    ASSERT_EQ(played.size(), alone.size());
    size_t after = 0;
    while (after < played.size() && played[after].time_us <= line[notes_off + 2].time_us) ++after;
    ASSERT_GT(after, 2u);
    ASSERT_LT(after + 4, played.size());
    std::vector<double> offsets;
    for (size_t i = 0; i < played.size(); ++i)
        offsets.push_back(double(played[i].time_us) - double(alone[i].time_us));
    const double before = median({offsets.begin(), offsets.begin() + long(after)});
    const double since = median({offsets.begin() + long(after) + 1, offsets.end()});
    size_t moved = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
        moved += std::abs(offsets[i] - (i < after ? before : since)) > 30000.0;
    EXPECT_LE(moved, 2u) << "messages out of their place";
    EXPECT_NEAR(offsets[after], since, 60000.0) << "the first message after the pause";
    EXPECT_GE(since - before, double(stood_still_us) - 60000.0);
    EXPECT_LE(since - before, double(stood_still_us) + 1000000.0);
}

TEST(SessionCable, APauseBySpaceOrCtrlZIsSilenceAndTheSongGoesOnAsBefore) {
    NEED_PROGRAM("tmux");
    const std::string dir = scratch_dir();
    marked_song(0, 60, 14).write(dir + "/song.mid");
    // The song's messages as it plays without a pause, from a virtual-time capture.
    const player_result alone = run_player(dir, {"-o", dir + "/alone.txt", "song.mid"}, {});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const auto alone_messages = read_messages(read_capture(dir + "/alone.txt"));
    for (const bool by_ctrl_z : {false, true}) {
        SCOPED_TRACE(by_ctrl_z ? "Ctrl+Z, then fg" : "Space, twice");
        std::filesystem::remove(dir + "/status.txt");
        timed_far_end far;
        ASSERT_FALSE(far.slave().empty());
        tmux_pane pane(dir);
        // A shell with job control runs the player: Ctrl+Z stops it, fg continues it.
        ASSERT_TRUE(pane.start("env PS1=ready: bash --norc --noprofile -i"));
        ASSERT_TRUE(wait_until([&] { return pane.shows("ready:"); })) << pane.screen();
        pane.keys("'" +
                  player_command(dir, "VARNOLO_VIDEO=none", "-p -d " + far.slave() + " song.mid",
                                 !by_ctrl_z) +
                  "' Enter");
        // A few notes in: the pause.
        ASSERT_TRUE(wait_until([&] { return read_messages(far.bytes()).size() > 8; }));
        pane.keys(by_ctrl_z ? "C-z" : "Space");
        ASSERT_TRUE(wait_until([&] { return all_notes_off_at(far.bytes(), 0) < far.count(); }))
            << "the notes were not ended";
        if (by_ctrl_z) {
            // The process stops once the notes are ended, as Ctrl+Z always stopped it.
            ASSERT_TRUE(wait_until([&] {
                const pid_t player = child_of(pane.shell());
                return player > 0 && process_state(player) == 'T';
            })) << pane.screen();
        }
        const size_t at_pause = far.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the pause, on purpose
        EXPECT_EQ(far.count(), at_pause) << "bytes went out while paused";
        if (by_ctrl_z)
            pane.keys("'fg; echo $? >status.txt' Enter");
        else
            pane.keys("Space");
        ASSERT_TRUE(wait_until([&] { return !read_text(dir + "/status.txt").empty(); }))
            << pane.screen();
        EXPECT_EQ(read_text(dir + "/status.txt"), "0\n");
        EXPECT_EQ(read_text(dir + "/err.txt"), "");
        ASSERT_TRUE(wait_until([&] { return ends_with_stop(far.bytes()); }));
        const auto line = far.bytes();
        const size_t off = all_notes_off_at(line, 0);
        ASSERT_LT(off + 3, line.size());
        const uint64_t silence_us = line[off + 3].time_us - line[off + 2].time_us;
        EXPECT_GE(silence_us, 1500000u);
        EXPECT_EQ(line[off + 3].value, 0x90); // the status again before the song's data byte
        // The song's bytes, without the stop at its end (the capture's has it too).
        std::vector<line_byte> played(line.begin(), line.end() - 112);
        std::vector<channel_message> alone_song = alone_messages;
        alone_song.resize(alone_song.size() - 16 * 3);
        expect_the_same_spacing(played, off, alone_song, 1500000);
    }
}

// The listener's keys typed in the terminal while the song plays: - and = the transpose, 9 and 0
// the volume, [ and ] the speed, each shown on the status line and heard at the far end of the
// cable: the key moved, the Master Volume sent, the notes closer together.
TEST(SessionCable, TheListenersKeysTypedInTheTerminalChangeWhatTheFarEndGets) {
    NEED_PROGRAM("tmux");
    const std::string dir = scratch_dir();
    marked_song(0, 60, 400).write(dir + "/song.mid"); // a note each half second, 200 s
    timed_far_end far;
    ASSERT_FALSE(far.slave().empty());
    tmux_pane pane(dir);
    ASSERT_TRUE(
        pane.start(player_command(dir, "VARNOLO_VIDEO=term", "-p -d " + far.slave() + " song.mid") +
                   "; sleep 60"));
    ASSERT_TRUE(wait_until([&] { return pane.shows("song.mid  playing 0:01"); })) << pane.screen();
    auto note_ons_of = [&](uint8_t key) {
        size_t n = 0;
        for (const channel_message& m : read_messages(far.bytes()))
            n += m.status == 0x90 && m.data1 == key && m.data2 != 0;
        return n;
    };
    // Two semitones up: the notes that start from now on.
    pane.keys("=");
    pane.keys("=");
    EXPECT_TRUE(wait_until([&] { return pane.shows("transpose +2"); })) << pane.screen();
    EXPECT_TRUE(wait_until([&] { return note_ons_of(62) > 0; })) << "no note moved";
    // The volume, from full a step down: 95 % of 16383 is 15563, 4B low and 79 high.
    pane.keys("9");
    EXPECT_TRUE(wait_until([&] { return pane.shows("volume 95%"); })) << pane.screen();
    const std::vector<uint8_t> volume = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x4B, 0x79, 0xF7};
    EXPECT_TRUE(wait_until([&] {
        const auto values = byte_values(far.bytes());
        return std::search(values.begin(), values.end(), volume.begin(), volume.end()) !=
               values.end();
    })) << "no Master Volume";
    // Twice the speed, in twenty steps of 5 %: the Note Ons come half as far apart.
    auto gap_us = [&](size_t from) {
        std::vector<double> gaps;
        uint64_t last = 0;
        for (const channel_message& m : read_messages(far.bytes())) {
            if (m.status != 0x90 || m.data2 == 0) continue;
            if (last && m.time_us > from) gaps.push_back(double(m.time_us - last));
            last = m.time_us;
        }
        return gaps.size() < 4 ? 0.0 : median(gaps);
    };
    ASSERT_TRUE(wait_until([&] { return gap_us(0) > 0; }));
    EXPECT_NEAR(gap_us(0), 500000, 60000);
    for (int i = 0; i < 20; ++i) pane.keys("]");
    ASSERT_TRUE(wait_until([&] { return pane.shows("speed 200%"); })) << pane.screen();
    const auto changed = far.bytes();
    const uint64_t since = changed.empty() ? 0 : changed.back().time_us;
    ASSERT_TRUE(wait_until([&] { return gap_us(since) > 0; }));
    EXPECT_NEAR(gap_us(since), 250000, 40000);
    pane.keys("F9");
    pane.keys("y");
    ASSERT_TRUE(wait_until([&] { return !read_text(dir + "/status.txt").empty(); }))
        << pane.screen();
    EXPECT_EQ(read_text(dir + "/status.txt"), "0\n");
    EXPECT_EQ(read_text(dir + "/err.txt"), "");
    // No note was left sounding: each Note On, at 60 or at 62, was ended with its own key.
    ASSERT_TRUE(wait_until([&] { return ends_with_stop(far.bytes()); }));
    int sounding[128] = {};
    const auto line = far.bytes();
    for (const channel_message& m :
         read_messages(std::vector<line_byte>(line.begin(), line.end() - 112))) {
        if ((m.status & 0xF0) == 0x90 && m.data2 != 0) ++sounding[m.data1];
        if ((m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0))
            --sounding[m.data1];
    }
    for (int key = 0; key < 128; ++key) EXPECT_GE(sounding[key], 0) << key;
    EXPECT_LE(sounding[60] + sounding[62], 1); // the one note the stop cut off, at most
}

} // namespace
