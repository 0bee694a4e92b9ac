// The host's messages: one line each on standard error, or to the route a holder set, with the
// latest one numbered for the screens.
#include "host/process/host_messages.h"
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> routed;
void hold(const std::string& text) {
    routed.push_back(text);
}

int ways_made = 0;
void make_way() {
    ++ways_made;
}

TEST(HostMessages, EachIsOneLineOnStandardErrorAndTheLatestIsNumbered) {
    std::string line;
    const uint64_t before = host_message_latest(line);
    const std::string long_name(5000, 'x'); // longer than any fixed buffer
    testing::internal::CaptureStderr();
    errno = ENOSPC;
    host_say("COM1: no audio output");
    EXPECT_EQ(errno, ENOSPC) << "the caller's errno is kept";
    host_sayf("%s: %s", long_name.c_str(), "cannot write");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "varnolo: COM1: no audio output\nvarnolo: " + long_name + ": cannot write\n");
    EXPECT_EQ(host_message_latest(line), before + 2);
    EXPECT_EQ(line, long_name + ": cannot write");
}

TEST(HostMessages, ARouteTakesThemAndTheWriteMakesWayFirst) {
    routed.clear();
    ways_made = 0;
    host_messages_route(hold);
    host_messages_make_way(make_way);
    testing::internal::CaptureStderr();
    host_say("one");
    host_sayf("two %d", 2);
    const std::string while_routed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(while_routed, "");
    EXPECT_EQ(routed, (std::vector<std::string>{"varnolo: one\n", "varnolo: two 2\n"}));
    EXPECT_EQ(ways_made, 0);
    std::string line;
    host_message_latest(line);
    EXPECT_EQ(line, "two 2");

    // The holder writes them when it lets them go; the progress line makes way each time.
    testing::internal::CaptureStderr();
    for (const std::string& text : routed) host_message_write(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "varnolo: one\nvarnolo: two 2\n");
    EXPECT_EQ(ways_made, 2);
    host_messages_route(nullptr);
    host_messages_make_way(nullptr);
}

} // namespace
