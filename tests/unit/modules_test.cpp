// The window and the instrument as modules: both load from beside the program that loads them.
#include "host/line/instrument_module.h"
#include "host/screens/window.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Modules, BothLoadFromBesideTheProgram) {
    std::string error;
    const window_module* window = load_window_module(error);
    ASSERT_NE(window, nullptr) << error;
    EXPECT_EQ(window->abi_version, module_abi_version);
    const instrument_module* instrument = load_instrument_module(error);
    ASSERT_NE(instrument, nullptr) << error;
    EXPECT_EQ(instrument->abi_version, module_abi_version);
    // Loaded once: the same table again.
    EXPECT_EQ(load_window_module(error), window);
}

} // namespace
