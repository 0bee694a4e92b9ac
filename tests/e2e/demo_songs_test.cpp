// The demonstration songs the build writes: format 0 files the player takes, and what the
// demonstration piece puts on the serial line when it is played through.
#include "player_checks.h"
#include "player_run.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The build writes them into songs/ beside the player.
std::string demo_path(const std::string& name) {
    return (std::filesystem::path(VARNOLO_EXE).parent_path() / "songs" / name).string();
}

TEST(DemoSongs, AreFormatZeroWithOneTrackThatFillsTheFile) {
    for (const char* name : {"demo.mid", "chord.mid"}) {
        const std::string bytes = read_text(demo_path(name));
        ASSERT_GT(bytes.size(), 22u) << name;
        EXPECT_EQ(bytes.substr(0, 8), std::string("MThd\0\0\0\6", 8)) << name;
        EXPECT_EQ(bytes.substr(8, 4), std::string("\0\0\0\1", 4)) << name; // format 0, 1 track
        EXPECT_EQ(bytes.substr(14, 4), "MTrk") << name;
        const auto u = [&](size_t i) { return static_cast<uint32_t>(uint8_t(bytes[i])); };
        EXPECT_EQ(u(18) << 24 | u(19) << 16 | u(20) << 8 | u(21), bytes.size() - 22) << name;
        EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\xFF\x2F\x00", 3)) << name;
    }
}

TEST(DemoSongs, TheDemonstrationPiecePlaysThroughOnAllSixteenChannels) {
    const std::string dir = scratch_dir();
    std::filesystem::copy_file(demo_path("demo.mid"), dir + "/demo.mid");
    // Started, left to end by itself, then quit.
    const auto r =
        run_player(dir, {"demo.mid"},
                   {{"VARNOLO_KEYS", "F10 +90s F9 y"}, {"VARNOLO_COM1", "capture:line.txt"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = read_capture(dir + "/line.txt");
    ASSERT_FALSE(bytes.empty());

    // The GS reset comes first on the line.
    const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                           0x00, 0x7F, 0x00, 0x41, 0xF7};
    ASSERT_GE(bytes.size(), gs_reset.size());
    for (size_t i = 0; i < gs_reset.size(); ++i) EXPECT_EQ(bytes[i].value, gs_reset[i]) << i;

    std::set<int> programs, volumes, pans, sounding;
    int chord_at_once = 0;
    const auto messages = read_messages(bytes);
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        const int channel = m.status & 0x0F;
        if ((m.status & 0xF0) == 0xC0) programs.insert(channel);
        if ((m.status & 0xF0) == 0xB0 && m.data1 == 7) volumes.insert(channel);
        if ((m.status & 0xF0) == 0xB0 && m.data1 == 10) pans.insert(channel);
        if ((m.status & 0xF0) == 0x90 && m.data2 != 0) {
            sounding.insert(channel);
            // Notes of one channel that go out one after another, with nothing between: a chord.
            int together = 1;
            for (size_t j = i + 1; j < messages.size() && messages[j].status == m.status &&
                                   messages[j].data2 != 0 && messages[j].data1 != m.data1;
                 ++j)
                ++together;
            chord_at_once = std::max(chord_at_once, together);
        }
    }
    EXPECT_EQ(programs.size(), 16u);
    EXPECT_EQ(volumes.size(), 16u);
    EXPECT_EQ(pans.size(), 16u);
    EXPECT_EQ(sounding.size(), 16u);
    EXPECT_GE(chord_at_once, 3);

    // It played to its end on its own, for between half a minute and a minute, and the report
    // gives the tempo of its last Set Tempo.
    const std::string song = read_text(dir + "/demo.mid");
    const auto last_tempo = song.rfind(std::string("\xFF\x51\x03", 3));
    ASSERT_NE(last_tempo, std::string::npos);
    const auto u = [&](size_t i) { return static_cast<long>(uint8_t(song[i])); };
    const long us = u(last_tempo + 3) << 16 | u(last_tempo + 4) << 8 | u(last_tempo + 5);
    EXPECT_EQ(report_value(r.out, "Tempo"), 60000000 / us);
    EXPECT_NE(60000000 / us, 60);
    const double seconds = static_cast<double>(bytes.back().time_us - bytes.front().time_us) / 1e6;
    EXPECT_GT(seconds, 30.0);
    EXPECT_LT(seconds, 60.0);
    EXPECT_LT(report_value(r.out, "Play  Time"), 60);
    std::filesystem::remove_all(dir);
}

} // namespace
