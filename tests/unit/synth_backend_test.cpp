// The synth backend's default SoundFont.
#include "host/line/default_soundfont.h"
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(SynthSoundFont, TheDefaultIsAnInstalledGeneralMidiSoundFont) {
    const std::string path = default_soundfont();
    ASSERT_FALSE(path.empty()) << "no General MIDI SoundFont (scripts/setup installs one)";
    std::string head(12, '\0');
    std::ifstream(path, std::ios::binary).read(head.data(), 12);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 4), "sfbk");
}

} // namespace
