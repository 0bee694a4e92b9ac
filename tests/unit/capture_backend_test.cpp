// The capture backend's text format and its failure to open; the null backend.
#include "host/line/capture_backend.h"
#include "host/line/null_backend.h"
#include "host/line/port_label.h"
#include "scratch_dir.h"
#include <gtest/gtest.h>

static const port_label test_port{"COM1", "VARNOLO_COM1"};

TEST(CaptureBackend, WritesSettingsLinesAndOneLinePerByte) {
    const std::string path = scratch_dir() + "/line.txt";
    serial_backend b;
    std::string error;
    ASSERT_TRUE(open_capture_backend(path, output_place::in_place, test_port, b, error)) << error;
    b.settings(b.self, serial_line{2400, 8, 'N', 1, false, false}, 0);
    b.settings(b.self, serial_line{38400, 8, 'N', 1, true, true}, 0);
    b.byte(b.self, 0x90, 0);
    b.byte(b.self, 0x0A, 5 * units_per_second / 1000 + 1); // 5000 us and a bit
    b.byte(b.self, 0xFF, 3 * units_per_second - 1);        // just short of 3 s
    b.settings(b.self, serial_line{9600, 7, 'E', 2, false, true}, 0);
    b.close(b.self, 3 * units_per_second);
    EXPECT_EQ(read_text(path), "# 2400 8N1 -DTR -RTS\n"
                               "# 38400 8N1 DTR RTS\n"
                               "0 90\n"
                               "5000 0A\n"
                               "2999999 FF\n"
                               "# 9600 7E2 -DTR RTS\n");
}

TEST(CaptureBackend, AFileThatCannotBeCreatedIsAnError) {
    serial_backend b;
    std::string error;
    EXPECT_FALSE(open_capture_backend(scratch_dir() + "/no/such/folder/line.txt",
                                      output_place::in_place, test_port, b, error));
    EXPECT_NE(error.find("no/such/folder/line.txt"), std::string::npos) << error;
}

// The wiring opens the null backend over the record of a backend that failed to open, so
// nothing of that record may be called afterwards. Catches an open that leaves any of the old
// calls in place (the failed backend's close would run on what it had already freed).
TEST(NullBackend, ReplacesEveryCallOfTheRecordItIsOpenedOver) {
    int calls_left_behind = 0;
    serial_backend b{
        &calls_left_behind,
        [](void* self, const serial_line&, machine_time) { ++*static_cast<int*>(self); },
        [](void* self, uint8_t, machine_time) { ++*static_cast<int*>(self); },
        [](void* self, machine_time) { ++*static_cast<int*>(self); }};
    ASSERT_TRUE(open_null_backend(b));
    // As the machine calls a backend: each call that is there.
    if (b.settings) b.settings(b.self, serial_line{}, 0);
    if (b.byte) b.byte(b.self, 0x90, 0);
    if (b.close) b.close(b.self, 0);
    EXPECT_EQ(calls_left_behind, 0);
}
