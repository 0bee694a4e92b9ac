// The Debian package as cpack makes it from this build: lintian finds no error and no missing
// hardening in it; it holds the compressed manual pages, the copyright, the changelog, the
// documents and the bash completions; and it depends on what the programs need, recommending
// what only the window and the built-in instrument need. Its copyright file is machine-readable.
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
          "./usr/share/doc/varnolo/README.md", "./usr/share/doc/varnolo/kept-behaviour.md",
          "./usr/share/bash-completion/completions/varnolo-merge",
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

    // Built with Debian's hardening flags: even at its most pedantic lintian finds none missing
    // (no relro, bind now, fortified functions, stack protector or PIE) in any binary. A build
    // that sanitizes, or does not optimize, has no fortified functions.
    const std::string pedantic = command_output("lintian -I --pedantic '" + deb + "' 2>&1");
    for (const char* tag : {"hardening-no-relro", "hardening-no-bindnow", "hardening-no-pie",
                            "hardening-no-stackprotector"})
        EXPECT_EQ(pedantic.find(tag), std::string::npos) << pedantic;
#ifdef VARNOLO_FORTIFIED
    EXPECT_EQ(pedantic.find("hardening-"), std::string::npos) << pedantic;
#endif
}

// The copyright file is machine-readable and names the licence and the libraries' licences;
// the package's documents include the guide and the kept behaviours.
TEST(Package, CopyrightIsMachineReadableAndTheDocumentsAreShipped) {
    const std::string copyright = read_text(VARNOLO_SOURCE_DIR "/debian/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u);
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026-2027 The Varnolo developers\n"
                             "License: Expat\n"),
              std::string::npos);
    for (const char* library :
         {"SDL2 (libsdl2-2.0-0), the window: Zlib",
          "FluidSynth (libfluidsynth3), the built-in "
          "instrument: LGPL-2.1+",
          "libsndfile (libsndfile1), the sound files: LGPL-2.1+", "the JACK port: LGPL-2.1+",
          "the ALSA target: LGPL-2.1+", "libpng (libpng16-16), the screen snapshots: libpng"})
        EXPECT_NE(copyright.find(library), std::string::npos) << library;
    const std::string licence = read_text(VARNOLO_SOURCE_DIR "/LICENSE");
    EXPECT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2027 The Varnolo developers\n", 0), 0u);
    // The licence's own words, the same in both.
    const std::string grant = "Permission is hereby granted, free of charge, to any person";
    EXPECT_NE(licence.find(grant), std::string::npos);
    EXPECT_NE(copyright.find(" " + grant), std::string::npos);
}

} // namespace
