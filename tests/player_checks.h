// Reading what a run of the player left behind: the serial capture as MIDI messages, the report
// lines, and screen snapshots with their pixels.
#pragma once
#include "scratch_dir.h"
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// One byte on the serial line and the microsecond its start bit began.
struct line_byte {
    uint64_t time_us;
    uint8_t value;
};

// The bytes of a capture file, without its line-settings lines. The one reader of the capture
// format in the tests.
inline std::vector<line_byte> read_capture(const std::string& path) {
    std::vector<line_byte> bytes;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned long long time = 0;
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%llu %x", &time, &value) == 2)
            bytes.push_back({time, static_cast<uint8_t>(value)});
    }
    return bytes;
}

// Just the byte values of a capture, in line order.
inline std::vector<uint8_t> byte_values(const std::vector<line_byte>& line) {
    std::vector<uint8_t> values;
    for (const line_byte& b : line) values.push_back(b.value);
    return values;
}

// What a stop puts on the line after the song's last byte: All Sound Off, Reset All
// Controllers and All Notes Off on each channel. Running status drops the first status byte
// when the status last sent was already 0xB0.
inline std::vector<uint8_t> stop_sequence_bytes(uint8_t last_status_sent = 0) {
    std::vector<uint8_t> bytes;
    for (uint8_t n = 0; n < 16; ++n)
        for (uint8_t b : {uint8_t(0xB0 + n), uint8_t(0x78), uint8_t(0x00), uint8_t(0x79),
                          uint8_t(0x00), uint8_t(0x7B), uint8_t(0x00)})
            bytes.push_back(b);
    if (last_status_sent == 0xB0) bytes.erase(bytes.begin());
    return bytes;
}

// The last n byte values of a capture.
inline std::vector<uint8_t> last_bytes(const std::vector<line_byte>& line, size_t n) {
    const std::vector<uint8_t> values = byte_values(line);
    return {values.end() - static_cast<std::ptrdiff_t>(std::min(n, values.size())), values.end()};
}

// A channel message as the instrument reads it, running status resolved.
struct channel_message {
    uint64_t time_us;
    uint8_t status, data1, data2;
};

inline std::vector<channel_message> read_messages(const std::vector<line_byte>& bytes) {
    std::vector<channel_message> messages;
    uint8_t status = 0;
    size_t need = 0;
    channel_message current{};
    size_t got = 0;
    for (const auto& b : bytes) {
        if (b.value >= 0xF8) continue;
        if (b.value & 0x80) {
            status = b.value >= 0xF0 ? 0 : b.value;
            need = (status & 0xE0) == 0xC0 ? 1 : 2;
            current = {b.time_us, status, 0, 0};
            got = 0;
            continue;
        }
        if (status == 0) continue;
        if (got == 0)
            current = {b.time_us, status, b.value, 0};
        else
            current.data2 = b.value;
        if (++got == need) {
            messages.push_back(current);
            got = 0;
        }
    }
    return messages;
}

// The note ons of one channel (velocity 0 included).
inline std::vector<channel_message> note_ons(const std::vector<channel_message>& all, int channel) {
    std::vector<channel_message> notes;
    for (const auto& m : all)
        if (m.status == (0x90 | channel)) notes.push_back(m);
    return notes;
}

// The value after a label of the report ("Total Step", "Play  Time", ...), or -1.
inline long report_value(const std::string& out, const std::string& label) {
    const auto at = out.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(out.c_str() + at + label.size(), nullptr, 10);
}

// A 640x200 screen from a .pbm snapshot; lit means not the background colour of the panel.
struct screen_image {
    int width = 0, height = 0;
    std::vector<uint8_t> bits; // PBM values, one per pixel
    uint8_t background = 1;    // in PBM, 1 is black

    bool lit(int x, int y) const { return bits[size_t(y * width + x)] != background; }
    bool operator==(const screen_image& other) const { return bits == other.bits; }
    int lit_count(int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) n += lit(x, y);
        return n;
    }
    // Whether the two screens agree on every pixel outside the rectangles given.
    bool same_outside(const screen_image& other, const std::vector<std::vector<int>>& boxes,
                      std::string* where = nullptr) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool inside = false;
                for (const auto& b : boxes)
                    inside = inside || (x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]);
                if (!inside && lit(x, y) != other.lit(x, y)) {
                    if (where) *where = std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    }
    bool same_inside(const screen_image& other, int left, int top, int right, int bottom) const {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (lit(x, y) != other.lit(x, y)) return false;
        return true;
    }
};

inline screen_image read_pbm(const std::string& path) {
    screen_image image;
    const std::string text = read_text(path);
    size_t pos = 0;
    auto token = [&]() {
        while (pos < text.size()) {
            if (text[pos] == '#') {
                while (pos < text.size() && text[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(text[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        const size_t start = pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        return text.substr(start, pos - start);
    };
    const std::string magic = token();
    if (magic != "P4" && magic != "P1") return image;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (image.width <= 0 || image.height <= 0) return {};
    image.bits.assign(size_t(image.width * image.height), 0);
    if (magic == "P4") {
        ++pos; // the single blank after the height
        const int row_bytes = (image.width + 7) / 8;
        if (text.size() < pos + size_t(row_bytes * image.height)) return {};
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const auto byte = static_cast<uint8_t>(text[pos + size_t(y * row_bytes + x / 8)]);
                image.bits[size_t(y * image.width + x)] = (byte >> (7 - x % 8)) & 1;
            }
    } else {
        for (auto& bit : image.bits) {
            while (pos < text.size() && text[pos] != '0' && text[pos] != '1') ++pos;
            if (pos == text.size()) return {};
            bit = text[pos++] == '1';
        }
    }
    // The panel is mostly background: the commoner value is the black screen.
    size_t ones = 0;
    for (auto bit : image.bits) ones += bit;
    image.background = ones * 2 >= image.bits.size() ? 1 : 0;
    return image;
}
