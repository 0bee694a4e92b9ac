// The tree builds and the player starts; replaced by real tests as the modules land.
#include <gtest/gtest.h>
#include <cstdlib>
TEST(Build, PlayerRuns) { EXPECT_EQ(std::system(VARNOLO_EXE " x >/dev/null"), 0); }
