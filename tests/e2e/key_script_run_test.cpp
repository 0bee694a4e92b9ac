// The key script driving the player itself: a scripted run ends normally; a script that runs
// out stops it with 3.
#include "machine/machine.h"
#include "player_checks.h"
#include "player_run.h"
#include "song_builder.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(KeyScriptRun, ScriptDrivesThePlayerOrEndsItWhenUsedUp) {
    const std::string dir = scratch_dir();
    song_builder song;
    song.event(0, {0x90, 0x3C, 0x40}).event(96, {0x80, 0x3C, 0x00}).end();
    song.write(dir + "/song.mid");
    const player_result played = run_player(dir, {"song.mid"}, {{"VARNOLO_KEYS", "F10 +5s F9 y"}});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    const player_result stuck =
        run_player(dir, {"song.mid"},
                   {{"VARNOLO_KEYS", "F10 +5s"}, {"VARNOLO_COM1", "capture:" + dir + "/c.txt"}});
    EXPECT_EQ(stuck.status, machine_stuck_status);
    EXPECT_EQ(stuck.err, "varnolo: VARNOLO_KEYS: the key script is used up and the player is "
                         "waiting for a key\n");
    // Not before the wait ran out: the song played to its end (1 s) and stopped by itself.
    std::vector<uint8_t> expected = {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00};
    const std::vector<uint8_t> stop = stop_sequence_bytes();
    expected.insert(expected.end(), stop.begin(), stop.end());
    EXPECT_EQ(byte_values(read_capture(dir + "/c.txt")), expected);
    std::filesystem::remove_all(dir);
}

} // namespace
