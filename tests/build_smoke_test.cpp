// The tree builds and the player starts; replaced by real tests as the modules land.
#include <cstdlib>
#include <gtest/gtest.h>
TEST(Build, PlayerRuns) {
    EXPECT_EQ(std::system(VARNOLO_EXE " x >/dev/null"), 0);
}
