// The window and the instrument as modules: both load from beside the program that loads them,
// and a library one needs that is missing is named with the package that brings it.
#include "host/line/instrument_module.h"
#include "host/screens/window.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Modules, BothLoadFromBesideTheProgram) {
    std::string error;
    const window_module* window = load_window_module(error);
    // Stops the test here on failure, because the next check reads through the pointer. The
    // loader's text is printed as the cause.
    ASSERT_NE(window, nullptr) << error;
    EXPECT_EQ(window->abi_version, module_abi_version);
    const instrument_module* instrument = load_instrument_module(error);
    ASSERT_NE(instrument, nullptr) << error;
    EXPECT_EQ(instrument->abi_version, module_abi_version);
    // Loaded once: the same table again.
    EXPECT_EQ(load_window_module(error), window);
}

// Loads nothing: the loader's messages are written out below, so the result does not depend on
// which libraries the host has.
TEST(Modules, AMissingLibraryIsNamedWithItsPackage) {
    // The last text opens each expected reason, both before "needs" and before "module cannot be
    // loaded".
    const module_slot window{"varnolo-sdl.so", "entry", "window", "the window"};
    const module_slot instrument{"varnolo-fluidsynth.so", "entry", "instrument",
                                 "the built-in instrument"};
    // The slot is held by reference, so both slots must be declared before the table and outlive
    // it.
    struct case_ {
        const module_slot& slot;
        std::string loader_message;
        std::string reason;
    };
    // The wording glibc's loader uses for a file it cannot find, which follows the library's name.
    const std::string no_file = ": cannot open shared object file: No such file or directory";
    // The missing library is named with or without the module's path in front of it. A library
    // with no known package, like libXss.so.1, is named alone, and a message of another kind is
    // quoted whole.
    const case_ cases[] = {
        {window, "libSDL2-2.0.so.0" + no_file,
         "the window needs libsdl2-2.0-0 (libSDL2-2.0.so.0 is not installed)"},
        {window, "/usr/lib/varnolo/varnolo-sdl.so: libSDL2-2.0.so.0" + no_file,
         "the window needs libsdl2-2.0-0 (libSDL2-2.0.so.0 is not installed)"},
        {instrument, "/x/varnolo-fluidsynth.so: libfluidsynth.so.3" + no_file,
         "the built-in instrument needs libfluidsynth3 (libfluidsynth.so.3 is not installed)"},
        {instrument, "/x/varnolo-fluidsynth.so: libsndfile.so.1" + no_file,
         "the built-in instrument needs libsndfile1 (libsndfile.so.1 is not installed)"},
        {window, "/x/varnolo-sdl.so: libXss.so.1" + no_file,
         "the window needs libXss.so.1, which is not installed"},
        {window, "/x/varnolo-sdl.so: invalid ELF header",
         "the window module cannot be loaded: /x/varnolo-sdl.so: invalid ELF header"},
    };
    for (const case_& c : cases)
        EXPECT_EQ(module_open_failure(c.slot, c.loader_message), c.reason) << c.loader_message;
}

} // namespace
