// The Debian package as cpack makes it from this build: lintian finds no error in it; it holds
// the compressed manual pages, the copyright, the changelog and the bash completion; and it
// depends on what the programs need, recommending what only the window and the built-in
// instrument need.
#include "player_run.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Package, HoldsWhatDebianAsksAndLintianFindsNoError) {
    NEED_PROGRAM("dpkg-deb");
    const std::string dir = scratch_dir();
    int status = -1;
    const std::string made =
        command_output("'" VARNOLO_CPACK "' -G DEB -B '" + dir +
                           "' --config '" VARNOLO_BUILD_DIR "/CPackConfig.cmake' 2>&1",
                       &status);
    ASSERT_EQ(status, 0) << made;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << made;

    const std::string files = command_output("dpkg-deb -c '" + deb + "'");
    for (const char* file :
         {"./usr/bin/varnolo", "./usr/bin/varnolo-merge", "./usr/share/man/man1/varnolo.1.gz",
          "./usr/share/man/man1/varnolo-merge.1.gz", "./usr/share/doc/varnolo/copyright",
          "./usr/share/doc/varnolo/changelog.Debian.gz",
          "./usr/share/bash-completion/completions/varnolo", "./usr/lib/varnolo/varnolo-sdl.so",
          "./usr/lib/varnolo/varnolo-fluidsynth.so", "./usr/share/varnolo/demo.mid"})
        EXPECT_NE(files.find(std::string(file) + "\n"), std::string::npos) << file;
    EXPECT_EQ(files.find("/man1/varnolo.1\n"), std::string::npos) << "an uncompressed page";

    // The window and the instrument are loaded only when used: their libraries are recommended.
    const std::string depends = command_output("dpkg-deb -f '" + deb + "' Depends");
    const std::string recommends = command_output("dpkg-deb -f '" + deb + "' Recommends");
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    for (const char* library : {"libsdl2", "libfluidsynth", "libsndfile"}) {
        EXPECT_EQ(depends.find(library), std::string::npos) << depends;
        EXPECT_NE(recommends.find(library), std::string::npos) << recommends;
    }
    EXPECT_NE(recommends.find("fluid-soundfont-gm"), std::string::npos) << recommends;

    NEED_PROGRAM("lintian");
    const std::string found = command_output("lintian --fail-on error '" + deb + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << found;
    EXPECT_EQ(found.find("\nE: "), std::string::npos) << found;
    EXPECT_NE(found.rfind("E: ", 0), 0u) << found;
}

} // namespace
