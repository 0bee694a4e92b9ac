// The device listing. Serial ports come from /dev (USB adapters, their stable names under
// /dev/serial/by-id) and from /sys/class/tty (the ttyS ports with a UART behind them); raw MIDI
// devices from /dev/snd, named with their card from /sys/class/sound. Only names, links,
// sysfs attributes and stat() are looked at: opening a terminal could disturb whatever holds
// it, a console or another program.
#include "host/line/device_list.h"
#include "host/line/default_soundfont.h"
#include "host/process/host_messages.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

bool user_may_write(const char* path) {
    return access(path, W_OK) == 0;
}

namespace {

// One line of a section: what the device is called, then what is known about it.
struct device_row {
    std::string label;
    std::string note;
};

// Names in the order a person counts them: ttyS2 before ttyS10, midiC1D2 before midiC1D10.
bool counted_before(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i_end = i, j_end = j;
            while (i_end < a.size() && std::isdigit(static_cast<unsigned char>(a[i_end]))) ++i_end;
            while (j_end < b.size() && std::isdigit(static_cast<unsigned char>(b[j_end]))) ++j_end;
            // A longer number is larger (device numbers have no leading zeros).
            if (i_end - i != j_end - j) return i_end - i < j_end - j;
            const int digits = a.compare(i, i_end - i, b, j, j_end - j);
            if (digits != 0) return digits < 0;
            i = i_end;
            j = j_end;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The names in a folder, counted in order; none when it does not exist.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), counted_before);
    return names;
}

// The digits of `text` from `at` on, or empty when there are none; `at` moves past them.
std::string digits_at(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

// Whether `name` is `prefix` followed by a number (ttyUSB0, not ttyUSB or ttyUSBx).
bool numbered(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    return !digits_at(name, at).empty() && at == name.size();
}

// The first line of a small file (a sysfs attribute), or empty.
std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The 8250 driver's UART types (sysfs `type`), as the kernel numbers them.
std::string uart_name(int type) {
    static const char* const names[] = {"",       "8250",  "16450",   "16550", "16550A",
                                        "Cirrus", "16650", "16650V2", "16750", "Startech",
                                        "16C950", "16654", "16850",   "RSA",   "NS16550A"};
    if (type > 0 && type < static_cast<int>(std::size(names)))
        return std::string(names[type]) + " UART";
    return "UART type " + std::to_string(type);
}

// Whether the user may write to `path`, and when not, what would allow it: joining the group
// that may write to it, or, when only its owner (or root's group) may, who owns it.
std::string access_note(const device_roots& roots, const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::string("cannot be examined: ") + std::strerror(errno);
    if (roots.may_write(path.c_str())) return "writable";
    const group* g = getgrgid(info.st_gid);
    const std::string group_name = g ? g->gr_name : std::to_string(info.st_gid);
    if ((info.st_mode & S_IWGRP) && info.st_gid != 0)
        return "not writable by you; to fix: sudo usermod -aG " + group_name +
               " $USER, then log in again";
    const passwd* owner = getpwuid(info.st_uid);
    const std::string owner_name = owner ? owner->pw_name : std::to_string(info.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "not writable by you (owner " + owner_name + ", group " + group_name + ", mode " + mode +
           ")";
}

// Whether something other than a folder is at `path` (following links).
bool present(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<device_row> serial_ports(const device_roots& roots) {
    std::vector<device_row> rows;
    // Every 8250 port the kernel knows has a ttyS node; only those where it found a UART
    // (type not 0, "unknown") lead anywhere.
    const std::string tty_class = roots.sys + "/class/tty/";
    for (const std::string& name : names_in(tty_class)) {
        if (!numbered(name, "ttyS")) continue;
        struct stat link {};
        if (lstat((tty_class + name + "/device").c_str(), &link) != 0) continue;
        const std::string type_text = first_line(tty_class + name + "/type");
        size_t at = 0;
        const std::string digits = digits_at(type_text, at);
        if (digits.empty() || digits.size() > 4) continue;
        const int type = std::stoi(digits);
        const std::string path = roots.dev + "/" + name;
        if (type == 0 || !present(path)) continue;
        rows.push_back({path, uart_name(type) + ", " + access_note(roots, path)});
    }
    for (const std::string& name : names_in(roots.dev)) {
        if (!numbered(name, "ttyUSB") && !numbered(name, "ttyACM")) continue;
        const std::string path = roots.dev + "/" + name;
        if (present(path)) rows.push_back({path, access_note(roots, path)});
    }
    // The names that stay the same from one plugging in to the next, with what they lead to.
    const std::string by_id = roots.dev + "/serial/by-id";
    for (const std::string& name : names_in(by_id)) {
        const std::string path = by_id + "/" + name;
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        std::string label = path;
        if (!error)
            label += " -> " + (target.is_absolute() ? target : (fs::path(by_id) / target))
                                  .lexically_normal()
                                  .string();
        rows.push_back({label, present(path) ? access_note(roots, path) : "leads to nothing"});
    }
    return rows;
}

std::vector<device_row> midi_devices(const device_roots& roots) {
    std::vector<device_row> rows;
    for (const std::string& name : names_in(roots.dev + "/snd")) {
        // midiC<card>D<device>, as amidi's hw:<card>,<device>.
        if (name.compare(0, 5, "midiC") != 0) continue;
        size_t at = 5;
        const std::string card = digits_at(name, at);
        if (card.empty() || at >= name.size() || name[at] != 'D') continue;
        ++at;
        const std::string device = digits_at(name, at);
        if (device.empty() || at != name.size()) continue;
        const std::string path = roots.dev + "/snd/" + name;
        if (!present(path)) continue;
        const std::string card_id = first_line(roots.sys + "/class/sound/card" + card + "/id");
        std::string about = "hw:" + card + "," + device;
        if (!card_id.empty()) about = "card " + card_id + ", " + about;
        rows.push_back({path, about + ", " + access_note(roots, path)});
    }
    return rows;
}

void print_section(std::FILE* out, const char* heading, const std::vector<device_row>& rows) {
    std::fprintf(out, "%s:\n", heading);
    if (rows.empty()) std::fprintf(out, "  none found\n");
    // Notes line up after the labels, unless a label is too long to wait for.
    size_t width = 0;
    for (const device_row& row : rows) width = std::max(width, row.label.size());
    width = std::min<size_t>(width, 24);
    for (const device_row& row : rows) {
        if (row.note.empty())
            std::fprintf(out, "  %s\n", row.label.c_str());
        else
            std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), row.label.c_str(),
                         row.note.c_str());
    }
}

} // namespace

int list_devices(std::FILE* out, const device_roots& roots, const std::string& soundfont) {
    print_section(out, "Serial ports", serial_ports(roots));
    print_section(out, "Raw MIDI devices", midi_devices(roots));
    std::vector<jack_midi_input> inputs;
    std::string no_jack;
    if (roots.jack_inputs && roots.jack_inputs(inputs, no_jack)) {
        std::vector<device_row> rows;
        for (const jack_midi_input& input : inputs)
            rows.push_back({"jack:" + input.name, input.alias});
        print_section(out, "JACK MIDI inputs", rows);
    } else if (!no_jack.empty()) {
        std::fprintf(out, "JACK MIDI inputs:\n  none: %s\n", no_jack.c_str());
    }

    std::fprintf(out, "Built-in instrument:\n");
    const std::string font = soundfont.empty() ? default_soundfont() : soundfont;
    if (font.empty()) {
        std::fprintf(out, "  synth  no General MIDI SoundFont found: install fluid-soundfont-gm, "
                          "or name one in VARNOLO_SOUNDFONT\n");
    } else if (access(font.c_str(), R_OK) != 0) {
        std::fprintf(out, "  synth  SoundFont %s: %s\n", font.c_str(), std::strerror(errno));
    } else {
        std::fprintf(out, "  synth  SoundFont %s\n", font.c_str());
    }

    std::fprintf(out, "To use one: varnolo --com1 DEVICE, or VARNOLO_COM1=DEVICE "
                      "(the second port: --com2, VARNOLO_COM2).\n");
    if (std::fflush(out) != 0 || std::ferror(out)) {
        host_sayf("the device list could not be written: %s", std::strerror(errno));
        return 1;
    }
    return 0;
}
