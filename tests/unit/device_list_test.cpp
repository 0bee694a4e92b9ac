// The device listing over a fake /dev and /sys in a scratch folder: which serial ports and raw
// MIDI devices are shown and in what order, the fix offered for a device the user may not
// write to, the built-in instrument's SoundFont, and that no device is opened on the way.
#include "host/line/default_soundfont.h"
#include "host/line/device_list.h"
#include "scratch_dir.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool always_writable(const char*) {
    return true;
}
bool never_writable(const char*) {
    return false;
}

// The listing's lines, as list_devices writes them.
std::vector<std::string> listing(const device_roots& roots, const std::string& soundfont) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(list_devices(out, roots, soundfont), 0);
    std::fclose(out);
    std::vector<std::string> lines;
    std::istringstream in(std::string(text, size));
    std::free(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A scratch tree standing for / with dev/ and sys/ under it.
class DeviceList : public testing::Test {
  protected:
    void SetUp() override {
        root = scratch_dir();
        roots.dev = root + "/dev";
        roots.sys = root + "/sys";
        roots.jack_inputs = nullptr; // a JACK server the tests run beside is not listed here
        roots.alsa_ports = nullptr;  // nor the machine's sequencer
        fs::create_directories(roots.dev);
        fs::create_directories(roots.sys);
        soundfont = root + "/gm.sf2";
        make_file("gm.sf2", "RIFF");
    }

    void make_file(const std::string& path, const std::string& text = "") {
        const fs::path full = fs::path(root) / path;
        fs::create_directories(full.parent_path());
        std::ofstream(full) << text;
    }
    void make_link(const std::string& path, const std::string& target) {
        const fs::path full = fs::path(root) / path;
        fs::create_directories(full.parent_path());
        fs::create_symlink(target, full);
    }
    // A ttyS port as sysfs shows it: its UART type, and a `device` link when a driver has it.
    void make_tty_class(const std::string& name, const char* type, bool device_link = true) {
        make_file("sys/class/tty/" + name + "/type", type);
        if (device_link)
            make_link("sys/class/tty/" + name + "/device", "../../../devices/platform/serial8250");
    }

    // Serial ports of every kind, things that look like them but are not, and MIDI devices.
    void make_tree() {
        fs::create_directories(root + "/sys/devices/platform/serial8250");
        for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS5", "ttyS10", "tty0", "console",
                                 "ttyUSB0", "ttyUSB1", "ttyACM0", "ttyUSB", "ttyUSBx", "ttyAMA0"})
            make_file(std::string("dev/") + name);
        make_tty_class("ttyS0", "4\n");
        make_tty_class("ttyS1", "0\n");        // no UART found there
        make_tty_class("ttyS2", "4\n", false); // no device behind it
        make_tty_class("ttyS3", "4\n");        // no node in /dev
        make_tty_class("ttyS10", "1\n");
        make_file("sys/class/tty/tty0/dev", "4:0\n");
        make_link("dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "../../ttyUSB0");
        make_link("dev/serial/by-id/usb-unplugged-if00-port0", "../../ttyUSB9");
        for (const char* name : {"midiC1D0", "midiC1D10", "midiC1D2", "midiC2D0", "controlC1",
                                 "pcmC0D0p", "midiC1", "midiC1Dx", "timer"})
            make_file(std::string("dev/snd/") + name);
        make_file("sys/class/sound/card1/id", "UM1\n");
    }

    std::string root;
    device_roots roots;
    std::string soundfont;
};

TEST_F(DeviceList, ShowsTheSerialPortsWithAUartAndTheMidiDevicesInCountingOrder) {
    make_tree();
    // A pseudo-terminal named by a stable name, as a cable would be.
    int master = -1, slave = -1;
    char pts[128];
    ASSERT_EQ(openpty(&master, &slave, pts, nullptr, nullptr), 0) << std::strerror(errno);
    make_link("dev/serial/by-id/pci-cable", pts);
    roots.may_write = always_writable;

    const std::string d = roots.dev;
    const std::vector<std::string> expected = {
        "Serial ports:",
        "  " + d + "/ttyS0  16550A UART, writable",
        "  " + d + "/ttyS10  8250 UART, writable",
        "  " + d + "/ttyACM0  writable",
        "  " + d + "/ttyUSB0  writable",
        "  " + d + "/ttyUSB1  writable",
        "  " + d + "/serial/by-id/pci-cable -> " + pts + "  writable",
        "  " + d + "/serial/by-id/usb-FTDI_FT232R-if00-port0 -> " + d + "/ttyUSB0  writable",
        "  " + d + "/serial/by-id/usb-unplugged-if00-port0 -> " + d + "/ttyUSB9  leads to nothing",
        "Raw MIDI devices:",
        "  " + d + "/snd/midiC1D0  card UM1, hw:1,0, writable",
        "  " + d + "/snd/midiC1D2  card UM1, hw:1,2, writable",
        "  " + d + "/snd/midiC1D10  card UM1, hw:1,10, writable",
        "  " + d + "/snd/midiC2D0  hw:2,0, writable",
        "Built-in instrument:",
        "  synth  SoundFont " + soundfont,
        "To use one: varnolo --com1 DEVICE, or VARNOLO_COM1=DEVICE (the second port: --com2, "
        "VARNOLO_COM2).",
    };
    EXPECT_EQ(listing(roots, soundfont), expected);
    close(slave);
    close(master);
}

TEST_F(DeviceList, AnEmptyOrMissingTreeSaysNoneFound) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "empty");
        if (missing) {
            roots.dev = root + "/nothing/dev";
            roots.sys = root + "/nothing/sys";
        }
        const std::vector<std::string> lines = listing(roots, soundfont);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "Serial ports:");
        EXPECT_EQ(lines[1], "  none found");
        EXPECT_EQ(lines[2], "Raw MIDI devices:");
        EXPECT_EQ(lines[3], "  none found");
    }
}

// The device nodes are looked at, never opened: opening a terminal can disturb its holder.
TEST_F(DeviceList, OpensNoDevice) {
    make_tree();
    int master = -1, slave = -1;
    char pts[128];
    ASSERT_EQ(openpty(&master, &slave, pts, nullptr, nullptr), 0) << std::strerror(errno);
    make_link("dev/serial/by-id/pci-cable", pts);

    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    for (const std::string& path : {roots.dev + "/ttyS0", roots.dev + "/ttyUSB0",
                                    roots.dev + "/snd/midiC1D0", std::string(pts)})
        ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0)
            << path << ": " << std::strerror(errno);
    listing(roots, soundfont);
    char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    EXPECT_EQ(got, -1) << "a device was opened";
    EXPECT_EQ(errno, EAGAIN);
    close(watch);
    close(slave);
    close(master);
}

// A device the user may not write to names the group that may, read from the device itself,
// with the command that joins it; one only its owner may write to says who owns it.
TEST_F(DeviceList, ADeviceTheUserMayNotWriteToNamesTheFix) {
    make_file("dev/ttyUSB0");
    make_file("dev/snd/midiC0D0");
    make_file("dev/ttyACM0");
    const struct {
        const char* path;
        const char* group; // the group to give it, when this user may (root may)
        mode_t mode;
    } devices[] = {
        {"dev/ttyUSB0", "dialout", 0660},
        {"dev/snd/midiC0D0", "audio", 0660},
        {"dev/ttyACM0", nullptr, 0600},
    };
    std::vector<std::string> expected_notes;
    for (const auto& device : devices) {
        const std::string path = root + "/" + device.path;
        const group* wanted = device.group ? getgrnam(device.group) : nullptr;
        if (wanted && chown(path.c_str(), static_cast<uid_t>(-1), wanted->gr_gid) != 0) {
            ASSERT_NE(getuid(), 0u) << "root could not give " << path << " to " << device.group;
        }
        ASSERT_EQ(chmod(path.c_str(), device.mode), 0);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        const group* g = getgrgid(info.st_gid);
        ASSERT_NE(g, nullptr);
        if (device.mode & S_IWGRP) {
            // Not root's own group: joining that is never the advice.
            if (info.st_gid == 0) GTEST_SKIP() << "this user's group is root's";
            expected_notes.push_back("not writable by you; to fix: sudo usermod -aG " +
                                     std::string(g->gr_name) + " $USER, then log in again");
        } else {
            expected_notes.push_back("not writable by you (owner " +
                                     std::string(getpwuid(info.st_uid)->pw_name) + ", group " +
                                     g->gr_name + ", mode 0600)");
        }
    }
    if (getuid() == 0) {
        EXPECT_NE(expected_notes[0].find("-aG dialout "), std::string::npos);
        EXPECT_NE(expected_notes[1].find("-aG audio "), std::string::npos);
    }

    roots.may_write = never_writable;
    const std::vector<std::string> lines = listing(roots, soundfont);
    const std::string d = roots.dev;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "  " + d + "/ttyACM0  " + expected_notes[2]);
    EXPECT_EQ(lines[2], "  " + d + "/ttyUSB0  " + expected_notes[0]);
    EXPECT_EQ(lines[4], "  " + d + "/snd/midiC0D0  hw:0,0, " + expected_notes[1]);
}

// The real check follows the user's real permissions, where root may write to anything.
TEST_F(DeviceList, TheUsersOwnPermissionsDecideWhetherADeviceIsWritable) {
    const bool root_user = getuid() == 0;
    const struct {
        const char* name;
        mode_t mode;
        bool writable;
    } cases[] = {
        {"owner-writes", 0600, true},
        {"read-only", 0444, root_user},
        {"nobody", 0000, root_user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + "/" + c.name;
        make_file(c.name);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(user_may_write(path.c_str()), c.writable);
    }
    EXPECT_FALSE(user_may_write((root + "/absent").c_str()));
}

TEST_F(DeviceList, NamesTheSoundFontOfTheBuiltInInstrument) {
    const std::string fallback = default_soundfont();
    const struct {
        std::string named;
        std::string line;
    } cases[] = {
        {soundfont, "  synth  SoundFont " + soundfont},
        {root + "/absent.sf2",
         "  synth  SoundFont " + root + "/absent.sf2: No such file or directory"},
        {"", fallback.empty() ? "  synth  no General MIDI SoundFont found: install "
                                "fluid-soundfont-gm, or name one in VARNOLO_SOUNDFONT"
                              : "  synth  SoundFont " + fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const std::vector<std::string> lines = listing(roots, c.named);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[4], "Built-in instrument:");
        EXPECT_EQ(lines[5], c.line);
    }
}

TEST_F(DeviceList, AListingThatCannotBeWrittenFails) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    testing::internal::CaptureStderr();
    EXPECT_EQ(list_devices(full, roots, soundfont), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be written"),
              std::string::npos);
    std::fclose(full);
}

} // namespace
