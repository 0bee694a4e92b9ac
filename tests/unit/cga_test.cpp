// CGA video: the BIOS mode switch, showing the screen only when it changed and at most once
// per sixtieth of a second of machine time, and the snapshot taken when graphics mode ends.
#include "bgi/graphics.h"
#include "machine/bios.h"
#include "machine/core.h"
#include "machine/machine.h"
#include "machine_reports.h"
#include "scratch_dir.h"
#include "screen_util.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Drives the CGA video code through the BIOS mode calls, timed refreshes and the BGI drawing
// calls, and checks what reaches the host through the hooks in machine_wiring. The refresh test
// hands in a callback that counts the screens shown. The snapshot tests hand in a file writer and
// a report log, then compare the written picture with a copy of the video memory. Each test starts
// the machine before it resets the video, and shuts the machine down itself.
struct shown_screens {
    int count = 0;
    uint8_t last_mode = 0;
    uint8_t last_first_byte = 0;
};

// The first pointer in wiring.screen comes back as self, so it must point to a shown_screens that
// outlives the machine run.
void count_show(void* self, const uint8_t* memory, uint8_t mode) {
    auto* shown = static_cast<shown_screens*>(self);
    ++shown->count;
    shown->last_mode = mode;
    shown->last_first_byte = memory[0];
}

TEST(VideoMode, SettingAModeClearsTheMemory) {
    machine_wiring wiring;
    wiring.virtual_time = true;
    machine_start(wiring);
    video_reset();
    EXPECT_EQ(bios_video_mode(), 3);
    // The video starts in mode 3, so taking 6 first makes both calls a real change of mode.
    for (uint8_t mode : {6, 3}) {
        std::memset(cga_memory(), 0xFF, cga_memory_size);
        bios_set_video_mode(mode);
        EXPECT_EQ(bios_video_mode(), mode);
        for (int i = 0; i < cga_memory_size; ++i) ASSERT_EQ(cga_memory()[i], 0) << i;
    }
    machine_shutdown();
}

TEST(VideoRefresh, ShowsChangesAtMostOncePerSixtiethOfASecond) {
    shown_screens shown;
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.screen = {&shown, count_show};
    machine_start(wiring);
    video_reset();
    // Drops whatever starting and resetting showed, so the counts below begin at zero.
    shown = {};
    const machine_time frame = units_per_second / 60;
    video_refresh(0); // the first look always shows
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.last_mode, 3);
    video_refresh(frame); // nothing changed
    EXPECT_EQ(shown.count, 1);
    cga_memory()[0] = 0x42;
    video_refresh(frame + 1); // changed, but too soon after the last look
    EXPECT_EQ(shown.count, 1);
    // The wait runs from the look at frame, not from the refused one at frame + 1, which is only
    // frame - 1 units ago.
    video_refresh(2 * frame);
    EXPECT_EQ(shown.count, 2);
    EXPECT_EQ(shown.last_first_byte, 0x42);
    bios_set_video_mode(6); // a new mode shows at once, even with the memory blank
    EXPECT_EQ(shown.count, 3);
    EXPECT_EQ(shown.last_mode, 6);
    EXPECT_EQ(shown.last_first_byte, 0);
    cga_memory()[0] = 0x42;
    video_refresh(4 * frame);
    EXPECT_EQ(shown.count, 4);
    video_refresh(6 * frame);
    EXPECT_EQ(shown.count, 4);
    machine_shutdown();
}

class GraphicsSnapshot : public ::testing::Test {
  protected:
    std::string dir = scratch_dir();
    machine_report_log reports;
    void start(const std::string& path) {
        machine_wiring wiring;
        wiring.virtual_time = true;
        wiring.reporter = reports.reporter();
        wiring.write_snapshot = write_snapshot;
        wiring.snapshot_path = path;
        machine_start(wiring);
        video_reset();
    }
    // Marks the screen, with a diagonal from corner to corner of the 640 by 200 picture, so that a
    // blank snapshot can't match.
    void draw_something() {
        int driver = bgi_cga, mode = bgi_cga_hi;
        initgraph(&driver, &mode, "");
        setfillstyle(bgi_solid_fill, 1);
        bar(10, 11, 30, 40);
        line(0, 199, 639, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(GraphicsSnapshot, LeavingGraphicsModeWritesTheLastScreen) {
    start(dir + "/last.pbm");
    draw_something();
    // Copied before closegraph, because the return to mode 3 clears the memory.
    const std::vector<uint8_t> drawn(cga_memory(), cga_memory() + cga_memory_size);
    closegraph();
    EXPECT_EQ(bios_video_mode(), 3);
    machine_shutdown();
    EXPECT_EQ(read_pbm_screen(dir + "/last.pbm"), drawn);
}

TEST_F(GraphicsSnapshot, ShutdownInGraphicsModeWritesTheScreen) {
    start(dir + "/stuck.pbm");
    draw_something();
    const std::vector<uint8_t> drawn(cga_memory(), cga_memory() + cga_memory_size);
    video_shutdown();
    // Read before machine_shutdown, which shows that video_shutdown alone wrote the file.
    EXPECT_EQ(read_pbm_screen(dir + "/stuck.pbm"), drawn);
    machine_shutdown();
}

TEST_F(GraphicsSnapshot, TextModeAloneWritesNothing) {
    start(dir + "/none.pbm");
    bios_set_video_mode(3);
    video_shutdown();
    machine_shutdown();
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.pbm"));
}

TEST_F(GraphicsSnapshot, AFailedWriteIsReportedAndTheRunGoesOn) {
    start(dir + "/no/such/folder/x.pbm");
    draw_something();
    testing::internal::CaptureStderr();
    closegraph();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bios_video_mode(), 3);
    EXPECT_EQ(err, ""); // the host words the message
    // Must stop the test on a wrong count, since the lines below index the first entry.
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].event, machine_event::snapshot_failed);
    EXPECT_EQ(reports.entries[0].status, 1); // the last screen
    // rfind from position 0 gives 0 only when the detail starts with the path; the reason after
    // the colon is left open.
    EXPECT_EQ(reports.entries[0].detail.rfind(dir + "/no/such/folder/x.pbm: ", 0), 0u);
    machine_shutdown();
}

} // namespace
