// The player on a JACK MIDI port, against a dummy-driver server and a receiver of our own: the
// messages of a virtual-time capture, each at its frame; the stop sequence on a stop signal; a
// server that stops mid-song; no server; the client's and the port's names, a second player's
// numbered client; the listing of JACK's MIDI inputs; targets that cannot be used.
#include "host/line/midi_reader.h"
#include "jack_server.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using env_list = std::vector<std::pair<std::string, std::string>>;

// A real-time run with the first port on `target`, on server `server`.
env_list live_run(const std::string& server, const std::string& target, const std::string& keys) {
    return {{"VARNOLO_CLOCK", "real"},
            {"VARNOLO_COM1", target},
            {"VARNOLO_KEYS", keys},
            {"JACK_DEFAULT_SERVER", server}};
}

// A song of a few seconds with running status in the file, a system exclusive message, a
// program change and a pitch bend, at uneven times: three voices on two channels.
song_builder uneven_song() {
    song_builder song;
    song.division = 96;
    song.tempo(0, 400000);
    song.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    song.event(3, {0xC0, 0x05}).event(0, {0xC1, 0x30});
    static const uint32_t gaps[] = {1, 5, 2, 9, 3, 14, 1, 7, 4, 11, 2, 6};
    for (int i = 0; i < 48; ++i) {
        const uint8_t note = static_cast<uint8_t>(48 + (i * 7) % 24);
        song.event(gaps[i % 12], {0x90, note, 100});         // status written
        song.event(1, {static_cast<uint8_t>(note + 4), 90}); // running status
        if (i % 5 == 0) song.event(0, {0xE1, uint8_t(i), 0x40});
        song.event(0, {0x91, static_cast<uint8_t>(note - 12), 80});
        song.event(gaps[(i + 5) % 12], {0x80, note, 0});
        song.event(0, {0x91, static_cast<uint8_t>(note - 12), 0});
        song.event(0, {0x90, static_cast<uint8_t>(note + 4), 0});
    }
    song.end(24);
    return song;
}

// A message as the receiver should get it: its bytes, and when its last byte has fully arrived
// on the line, in microseconds since the machine started.
struct line_message {
    double end_us;
    std::vector<uint8_t> bytes;
};

// The messages of a capture, read with the same rules as the player reads the line: running
// status expanded, system exclusive one message, real-time bytes their own. A message ends ten
// bit times after its last byte's start at the rate of the line at that byte.
std::vector<line_message> capture_messages(const std::string& path) {
    std::vector<line_message> messages;
    std::istringstream in(read_text(path));
    std::string line;
    double baud = 2400;
    midi_reader reader;
    while (std::getline(in, line)) {
        unsigned rate = 0;
        if (std::sscanf(line.c_str(), "# %u", &rate) == 1) baud = rate;
        unsigned long long us = 0;
        unsigned value = 0;
        if (line[0] == '#' || std::sscanf(line.c_str(), "%llu %x", &us, &value) != 2) continue;
        midi_message m;
        if (!midi_read_byte(reader, static_cast<uint8_t>(value), m)) continue;
        line_message message{static_cast<double>(us) + 10e6 / baud, {m.status}};
        if (m.status == 0xF0) {
            message.bytes.insert(message.bytes.end(), m.sysex, m.sysex + m.sysex_length);
            message.bytes.push_back(0xF7);
        } else {
            message.bytes.insert(message.bytes.end(), m.data, m.data + m.data_count);
        }
        messages.push_back(message);
    }
    return messages;
}

std::vector<std::vector<uint8_t>> bytes_of(const std::vector<received_event>& events) {
    std::vector<std::vector<uint8_t>> out;
    for (const received_event& e : events) out.push_back(e.bytes);
    return out;
}

// The 48 messages of the stop sequence: All Sound Off, Reset All Controllers, All Notes Off on
// each channel.
std::vector<std::vector<uint8_t>> stop_messages() {
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t n = 0; n < 16; ++n)
        for (uint8_t controller : {0x78, 0x79, 0x7B})
            out.push_back({static_cast<uint8_t>(0xB0 | n), controller, 0});
    return out;
}

#define NEED_SERVER(server) ASSERT_TRUE((server).failure().empty()) << (server).failure()

TEST(JackRun, EachMessageOfTheCaptureLandsAtItsFrame) {
    jack_test_server server;
    NEED_SERVER(server);
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    uneven_song().write(dir + "/song.mid");
    // The song starts four seconds after the panel, as a person would start it: by then the
    // port has seen enough cycles to know JACK's frame clock well.
    const std::string keys = "+4s F10 end F9 y";
    const auto captured = run_player(
        dir, {"song"}, {{"VARNOLO_COM1", "capture:" + dir + "/line.txt"}, {"VARNOLO_KEYS", keys}});
    ASSERT_EQ(captured.status, 0) << captured.err;
    const std::vector<line_message> expected = capture_messages(dir + "/line.txt");
    ASSERT_GT(expected.size(), 300u);

    std::vector<std::vector<uint8_t>> expected_bytes;
    for (const line_message& m : expected) expected_bytes.push_back(m.bytes);

    // An xrun of the server while the song plays (a loaded host) restarts the dummy driver's
    // frame clock and may lose the cycle's events, so such a run says nothing of the player: it
    // is played again, up to five runs; the last one is judged if all had one.
    const double rate = receiver.sample_rate();
    constexpr int runs = 5;
    std::vector<double> sorted;
    for (int run = 1; run <= runs; ++run) {
        receiver.clear();
        const auto played = run_player(
            dir, {"song"}, live_run(server.name(), "jack:" + receiver.port_name(), keys));
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err, "");
        const std::vector<received_event> got = receiver.events(); // the close waited for them
        ASSERT_FALSE(got.empty());
        const int xruns = receiver.xruns_between(got.front().frame, got.back().frame);
        if (xruns > 0 && run < runs) {
            std::printf("run %d: %d xruns while the song played; played again\n", run, xruns);
            continue;
        }
        ASSERT_FALSE(receiver.overflowed());
        ASSERT_EQ(bytes_of(got), expected_bytes);

        // Each message's frame against its time on the line, both counted from the first
        // message, and judged from the offset most messages share (the median), so that the
        // first message's own rounding does not move every other one.
        std::vector<double> off;
        for (size_t i = 0; i < got.size(); ++i) {
            const double frames =
                static_cast<double>(static_cast<int64_t>(got[i].frame - got[0].frame));
            const double due = (expected[i].end_us - expected[0].end_us) * rate / 1e6;
            off.push_back(frames - due);
        }
        std::vector<double> middle = off;
        std::nth_element(middle.begin(), middle.begin() + middle.size() / 2, middle.end());
        const double shared = middle[middle.size() / 2];
        sorted.clear();
        for (double o : off) sorted.push_back(std::fabs(o - shared));
        std::sort(sorted.begin(), sorted.end());
        std::printf("%zu messages at %.0f Hz, %u frames a period: off by p50 %.2f, p99 %.2f, max "
                    "%.2f frames; %d xruns\n",
                    got.size(), rate, receiver.period_frames(), sorted[sorted.size() / 2],
                    sorted[sorted.size() * 99 / 100], sorted.back(), xruns);
        break;
    }
    const double p99 = sorted[sorted.size() * 99 / 100];
    const double worst = sorted.back();
    // Under the sanitizers every thread runs several times slower, the process callback too,
    // so there the frames are held to twice the bound; the bytes are judged the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    constexpr double slack = 2.0;
#else
    constexpr double slack = 1.0;
#endif
    EXPECT_LE(p99, 2.0 * slack);
    EXPECT_LE(worst, 4.0 * slack);
}

TEST(JackRun, AStopSignalMidSongEndsWithTheStopSequenceOnThePort) {
    jack_test_server server;
    NEED_SERVER(server);
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    for (int i = 0; i < 400; ++i)
        song.event(i == 0 ? 0 : 24, {0x90, uint8_t(60 + i % 12), 100})
            .event(24, {0x80, uint8_t(60 + i % 12), 0});
    song.end().write(dir + "/long.mid");
    const pid_t pid = start_player(
        dir, {"long.mid"}, live_run(server.name(), "jack:" + receiver.port_name(), "F10 +60s"));
    ASSERT_TRUE(wait_until([&] { return receiver.count() >= 4; }, std::chrono::seconds(10)))
        << read_text(dir + "/stderr.txt");
    kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid, std::chrono::seconds(5)), 130);
    const std::vector<received_event> got = receiver.events(); // the close waited for them
    ASSERT_GE(got.size(), 4u + 48u);
    const std::vector<std::vector<uint8_t>> bytes = bytes_of(got);
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(bytes.end() - 48, bytes.end()), stop_messages());
    EXPECT_EQ(bytes.front(), (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(read_text(dir + "/stderr.txt"), "");
    EXPECT_EQ(receiver.settled().size(), got.size()); // and nothing came after
}

TEST(JackRun, AServerThatStopsMidSongIsADeviceFault) {
    jack_test_server server(true);
    NEED_SERVER(server);
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    for (int i = 0; i < 30; ++i)
        song.event(i == 0 ? 0 : 12, {0x90, 64, 100}).event(12, {0x80, 64, 0});
    song.end().write(dir + "/song.mid");
    size_t before = 0;
    pid_t pid = -1;
    {
        jack_receiver receiver(server.name());
        ASSERT_TRUE(receiver.ready());
        pid = start_player(dir, {"song.mid"},
                           live_run(server.name(), "jack:" + receiver.port_name(), "F10 end F9 y"));
        ASSERT_TRUE(wait_until([&] { return receiver.count() >= 2; }, std::chrono::seconds(10)))
            << read_text(dir + "/stderr.txt");
        before = receiver.count();
    }
    server.stop();
    EXPECT_EQ(wait_status(pid, std::chrono::seconds(20)), 4);
    EXPECT_GE(before, 2u);
    const std::string err = read_text(dir + "/stderr.txt");
    EXPECT_TRUE(std::regex_match(err, std::regex("varnolo: COM1 \\(JACK port varnolo:com1\\): the "
                                                 "JACK server has stopped( \\([^()\n]*\\))?; "
                                                 "further bytes are dropped\n")))
        << err;
    // The run went on to its normal end: the report is there.
    EXPECT_NE(read_text(dir + "/stdout.txt").find("Play  Time"), std::string::npos);
}

TEST(JackRun, WithoutAServerTheStartStopsWithOneLine) {
    const std::string nowhere = "varnolo-no-server-" + std::to_string(getpid());
    const struct {
        std::vector<std::string> args;
        env_list env;
        std::string line;
    } cases[] = {
        {{}, {{"VARNOLO_COM1", "jack"}}, "varnolo: VARNOLO_COM1: 'jack': no JACK server"},
        {{"--com2", "jack"}, {}, "varnolo: --com2: 'jack': no JACK server"},
        {{"-d", "jack:synth:in"}, {}, "varnolo: --device: 'jack:synth:in': no JACK server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string dir = scratch_dir();
        song_builder().end().write(dir + "/song.mid");
        env_list env = {{"VARNOLO_CLOCK", "real"},
                        {"JACK_DEFAULT_SERVER", nowhere},
                        {"VARNOLO_KEYS", "F10 end F9 y"}};
        env.insert(env.end(), c.env.begin(), c.env.end());
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        const auto result = run_player(dir, args, env);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind(c.line, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // The port opens once the song has loaded and passed its check, as every output does.
        EXPECT_EQ(result.out, "Now Loading...\n");
    }
}

TEST(JackRun, TargetsThatCannotBeUsedStopTheStart) {
    jack_test_server server;
    NEED_SERVER(server);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--com1", "jack:"}, "varnolo: --com1: jack: needs CLIENT:PORT\n"},
        {{"--com1", "jack:synth"},
         "varnolo: --com1: 'jack:synth': name an input port as jack:CLIENT:PORT (jack_lsp lists "
         "them)\n"},
        {{"--com1", "jack:nobody:in"},
         "varnolo: --com1: 'jack:nobody:in': cannot connect varnolo:com1 to nobody:in: there is "
         "no such port (jack_lsp lists them)\n"},
        {{"--com1", "jack:system:capture_1"},
         "varnolo: --com1: 'jack:system:capture_1': cannot connect varnolo:com1 to "
         "system:capture_1: system:capture_1 is not a MIDI input but an audio output (jack_lsp "
         "-tp lists the ports with their kinds)\n"},
        {{"--com1", "jack:system:playback_1"},
         "varnolo: --com1: 'jack:system:playback_1': cannot connect varnolo:com1 to "
         "system:playback_1: system:playback_1 is not a MIDI input but an audio input (jack_lsp "
         "-tp lists the ports with their kinds)\n"},
        {{"--virtual", "-d", "jack"},
         "varnolo: --device: 'jack' plays in real time; in virtual time use wav:FILE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string dir = scratch_dir();
        song_builder().end().write(dir + "/song.mid");
        std::vector<std::string> args = c.args;
        args.push_back("song.mid");
        const auto result = run_player(dir, args, live_run(server.name(), "null", "F10 end F9 y"));
        EXPECT_EQ(result.status, 1);
        // Another test's player may hold the name varnolo on a shared server.
        EXPECT_EQ(std::regex_replace(result.err, std::regex("varnolo-[0-9]+:com1"), "varnolo:com1"),
                  c.line);
    }
}

TEST(JackRun, TheClientIsVarnoloWithAPortPerSerialPortAndASecondPlayerGetsANumber) {
    jack_test_server server(true);
    NEED_SERVER(server);
    jack_receiver look(server.name());
    ASSERT_TRUE(look.ready());
    const std::string dir_a = scratch_dir(), dir_b = scratch_dir();
    song_builder().end().write(dir_a + "/song.mid");
    song_builder().end().write(dir_b + "/song.mid");
    env_list both = live_run(server.name(), "jack", "+60s");
    both.push_back({"VARNOLO_COM2", "jack"});
    const pid_t a = start_player(dir_a, {"song.mid"}, both);
    const auto outputs = [&](const std::string& pattern) {
        return jack_port_names(look.client(), pattern, JackPortIsOutput);
    };
    ASSERT_TRUE(
        wait_until([&] { return outputs("^varnolo:").size() == 2; }, std::chrono::seconds(10)))
        << read_text(dir_a + "/stderr.txt");
    EXPECT_EQ(outputs("^varnolo:"), (std::vector<std::string>{"varnolo:com1", "varnolo:com2"}));
    for (const std::string& name : outputs("^varnolo:")) {
        jack_port_t* port = jack_port_by_name(look.client(), name.c_str());
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE);
        // What a recording client allows for, once JACK has asked the player for it.
        const jack_nframes_t two_periods = 2 * look.period_frames();
        EXPECT_TRUE(wait_until(
            [&] {
                jack_latency_range_t latency{};
                jack_port_get_latency_range(port, JackCaptureLatency, &latency);
                return latency.min == two_periods && latency.max == two_periods;
            },
            std::chrono::seconds(10)))
            << name << ": no capture latency of two periods";
        const char** connections = jack_port_get_all_connections(look.client(), port);
        EXPECT_EQ(connections, nullptr) << "jack alone connects nothing";
        jack_free(connections);
    }

    const pid_t b =
        start_player(dir_b, {"-d", "jack", "song.mid"}, live_run(server.name(), "null", "+60s"));
    ASSERT_TRUE(wait_until([&] { return outputs("^varnolo-[0-9]+:com1$").size() == 1; },
                           std::chrono::seconds(10)))
        << read_text(dir_b + "/stderr.txt");
    EXPECT_EQ(outputs("^varnolo").size(), 3u);

    for (const pid_t pid : {a, b}) {
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_status(pid, std::chrono::seconds(5)), 143);
    }
    EXPECT_TRUE(wait_until([&] { return outputs("^varnolo").empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_text(dir_a + "/stderr.txt") + read_text(dir_b + "/stderr.txt"), "");
}

// A song that starts at once on a port that nothing is connected to waits for a receiver,
// saying so once: its first message (GM System On) is not lost. A stop signal ends the wait.
TEST(JackRun, PlayingAtOnceWaitsForAReceiver) {
    jack_test_server server(true);
    NEED_SERVER(server);
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    const std::vector<uint8_t> gm_on = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    song_builder song;
    song.division = 96;
    song.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    song.event(0, {0x90, 60, 100}).event(48, {0x80, 60, 0});
    song.end().write(dir + "/song.mid");
    const std::string waiting =
        "varnolo: COM1 (JACK port varnolo:com1): nothing is connected to the port; waiting for a "
        "receiver (connect it with jack_connect varnolo:com1 CLIENT:PORT, or name one with -d "
        "jack:CLIENT:PORT)\n";
    const pid_t pid =
        start_player(dir, {"-p", "-d", "jack", "song.mid"}, live_run(server.name(), "null", "end"));
    ASSERT_TRUE(wait_until([&] { return read_text(dir + "/stderr.txt") == waiting; },
                           std::chrono::seconds(10)))
        << read_text(dir + "/stderr.txt");
    EXPECT_EQ(receiver.count(), 0u);
    ASSERT_EQ(jack_connect(receiver.client(), "varnolo:com1", receiver.port_name().c_str()), 0);
    EXPECT_EQ(wait_status(pid), 0) << read_text(dir + "/stderr.txt");
    const std::vector<received_event> got = receiver.settled();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().bytes, gm_on);
    EXPECT_EQ(read_text(dir + "/stderr.txt"), waiting);

    // Nobody comes: a stop signal ends the wait with its status.
    const std::string other = scratch_dir();
    song.write(other + "/song.mid");
    const pid_t alone = start_player(other, {"-p", "-d", "jack", "song.mid"},
                                     live_run(server.name(), "null", "end"));
    ASSERT_TRUE(wait_until([&] { return read_text(other + "/stderr.txt") == waiting; },
                           std::chrono::seconds(10)))
        << read_text(other + "/stderr.txt");
    kill(alone, SIGTERM);
    EXPECT_EQ(wait_status(alone, std::chrono::seconds(5)), 143);
}

// The receiver going away mid-song (its port disconnected) is said once; the song goes on.
TEST(JackRun, AReceiverThatGoesAwayIsSaidOnce) {
    jack_test_server server(true);
    NEED_SERVER(server);
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    song_builder song;
    song.division = 96;
    for (int i = 0; i < 400; ++i)
        song.event(i == 0 ? 0 : 12, {0x90, uint8_t(60 + i % 12), 100})
            .event(12, {0x80, uint8_t(60 + i % 12), 0});
    song.end().write(dir + "/long.mid");
    const pid_t pid = start_player(
        dir, {"long.mid"}, live_run(server.name(), "jack:" + receiver.port_name(), "F10 +60s"));
    ASSERT_TRUE(wait_until([&] { return receiver.count() >= 4; }, std::chrono::seconds(10)))
        << read_text(dir + "/stderr.txt");
    ASSERT_EQ(jack_disconnect(receiver.client(), "varnolo:com1", receiver.port_name().c_str()), 0);
    const std::string gone = "varnolo: COM1 (JACK port varnolo:com1): the receiver has gone "
                             "(nothing is connected to the port); messages go to nobody until "
                             "something connects it\n";
    EXPECT_TRUE(wait_until([&] { return read_text(dir + "/stderr.txt") == gone; },
                           std::chrono::seconds(10)))
        << read_text(dir + "/stderr.txt");
    // Connected again, it hears the song go on; nothing more was said meanwhile.
    const size_t before = receiver.count();
    ASSERT_EQ(jack_connect(receiver.client(), "varnolo:com1", receiver.port_name().c_str()), 0);
    EXPECT_TRUE(
        wait_until([&] { return receiver.count() >= before + 4; }, std::chrono::seconds(10)));
    kill(pid, SIGINT);
    EXPECT_EQ(wait_status(pid, std::chrono::seconds(5)), 130);
    EXPECT_EQ(read_text(dir + "/stderr.txt"), gone);
}

TEST(JackRun, TheDeviceListShowsJacksMidiInputsWhenAServerRuns) {
    jack_test_server server;
    NEED_SERVER(server);
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    const auto listed =
        run_player(dir, {"--list-devices"}, {{"JACK_DEFAULT_SERVER", server.name()}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("JACK MIDI inputs:\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\n  jack:" + receiver.port_name() + "\n"), std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.err, "");

    const auto without =
        run_player(dir, {"--list-devices"},
                   {{"JACK_DEFAULT_SERVER", "varnolo-no-server-" + std::to_string(getpid())}});
    EXPECT_EQ(without.status, 0);
    EXPECT_NE(without.out.find("JACK MIDI inputs:\n  none: no JACK server is running\n"),
              std::string::npos)
        << without.out;
    EXPECT_NE(without.out.find("Built-in instrument:"), std::string::npos);
    EXPECT_EQ(without.err, "");
}

TEST(JackRun, TheProgramLinksNoLibjackAndGoesWithoutItsModule) {
    const std::string dir = scratch_dir();
    const auto listed = run_player(dir, {}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_NE(listed.out.find("libc.so"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("libjack"), std::string::npos) << listed.out;

    // A copy of the program away from its modules stands for one whose libjack is missing.
    if (std::filesystem::exists(std::string(VARNOLO_MODULE_DIR) + "/" + VARNOLO_JACK_MODULE))
        GTEST_SKIP() << "the modules are installed, so a copy of the program finds them";
    const std::string exe = dir + "/varnolo";
    std::filesystem::copy_file(VARNOLO_EXE, exe);
    const auto devices = run_player(dir, {"--list-devices"}, {}, "", exe);
    EXPECT_EQ(devices.status, 0);
    EXPECT_EQ(devices.out.find("JACK"), std::string::npos) << devices.out;
    EXPECT_EQ(devices.err, "");
    song_builder().end().write(dir + "/song.mid");
    const auto played = run_player(dir, {"song.mid"},
                                   {{"VARNOLO_CLOCK", "real"}, {"VARNOLO_COM1", "jack"}}, "", exe);
    EXPECT_EQ(played.status, 1);
    EXPECT_EQ(played.err.rfind("varnolo: VARNOLO_COM1: the JACK module cannot be loaded: no " +
                                   std::string(VARNOLO_JACK_MODULE) + " in ",
                               0),
              0u)
        << played.err;
}

} // namespace
