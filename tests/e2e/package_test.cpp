// The Debian package as cpack makes it from this build: lintian finds no error in it; it holds
// the compressed manual pages, the copyright, the changelog and the bash completion; and it
// depends on what the programs need, recommending what only the window and the built-in
// instrument need.
#include "player_run.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

bool program_installed(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A command's standard output and, with `status`, its exit status.
std::string output_of(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        const int wstatus = pclose(p);
        if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    return out;
}

TEST(Package, HoldsWhatDebianAsksAndLintianFindsNoError) {
    if (!program_installed("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    const std::string dir = scratch_dir();
    int status = -1;
    const std::string made =
        output_of("'" VARNOLO_CPACK "' -G DEB -B '" + dir +
                      "' --config '" VARNOLO_BUILD_DIR "/CPackConfig.cmake' 2>&1",
                  &status);
    ASSERT_EQ(status, 0) << made;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << made;

    const std::string files = output_of("dpkg-deb -c '" + deb + "'");
    for (const char* file :
         {"./usr/bin/varnolo", "./usr/bin/varnolo-merge", "./usr/share/man/man1/varnolo.1.gz",
          "./usr/share/man/man1/varnolo-merge.1.gz", "./usr/share/doc/varnolo/copyright",
          "./usr/share/doc/varnolo/changelog.Debian.gz",
          "./usr/share/bash-completion/completions/varnolo", "./usr/lib/varnolo/varnolo-sdl.so",
          "./usr/lib/varnolo/varnolo-fluidsynth.so", "./usr/share/varnolo/demo.mid"})
        EXPECT_NE(files.find(std::string(file) + "\n"), std::string::npos) << file;
    EXPECT_EQ(files.find("/man1/varnolo.1\n"), std::string::npos) << "an uncompressed page";

    // The window and the instrument are loaded only when used: their libraries are recommended.
    const std::string depends = output_of("dpkg-deb -f '" + deb + "' Depends");
    const std::string recommends = output_of("dpkg-deb -f '" + deb + "' Recommends");
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    for (const char* library : {"libsdl2", "libfluidsynth", "libsndfile"}) {
        EXPECT_EQ(depends.find(library), std::string::npos) << depends;
        EXPECT_NE(recommends.find(library), std::string::npos) << recommends;
    }
    EXPECT_NE(recommends.find("fluid-soundfont-gm"), std::string::npos) << recommends;

    if (!program_installed("lintian")) GTEST_SKIP() << "lintian is not installed";
    const std::string found = output_of("lintian --fail-on error '" + deb + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << found;
    EXPECT_EQ(found.find("\nE: "), std::string::npos) << found;
    EXPECT_NE(found.rfind("E: ", 0), 0u) << found;
}

} // namespace
