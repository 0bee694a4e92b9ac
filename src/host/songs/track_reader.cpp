// The track reader: delta times and events walked as the player's event interpreter walks them.
#include "host/songs/track_reader.h"
#include <algorithm>
#include <cstring>

bool played_track(const std::vector<uint8_t>& file, size_t image_bytes, size_t& end) {
    end = std::min(file.size(), image_bytes);
    return end >= 18 && std::memcmp(file.data(), "MThd", 4) == 0 &&
           std::memcmp(file.data() + 14, "MTrk", 4) == 0;
}

track_reader::track_reader(const std::vector<uint8_t>& file, size_t begin, size_t end,
                           f7_reading f7)
    : file_(file), pos_(std::min(begin, end)), end_(end), f7_(f7) {}

// A quantity, any number of bytes long and kept to 32 bits as the player keeps it; false when
// the bytes end inside it.
bool track_reader::varlen(uint32_t& value) {
    value = 0;
    for (;;) {
        if (!has(1)) return false;
        const uint8_t b = file_[pos_++];
        value = (value << 7) + (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
}

bool track_reader::next(track_event& event) {
    while (!ended_) {
        uint32_t delta = 0;
        if (!varlen(delta)) break;
        tick_ += delta;
        if (!started_) first_delta_ = delta;
        started_ = true;
        longest_delta_ = std::max(longest_delta_, delta);
        if (!has(1)) break;
        const uint8_t b = file_[pos_];
        if (b < 0xF0) {
            uint8_t status = b;
            size_t data = pos_ + 1;
            if (b < 0x80) {
                if (running_status_ == 0) { // a data byte with no status: stepped over
                    ++pos_;
                    continue;
                }
                status = running_status_;
                data = pos_;
            }
            const uint32_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (data + count > end_) break;
            running_status_ = status;
            pos_ = data + count;
            event = {tick_, status, 0, data, count};
            return true;
        }
        if (b == 0xF0 || b == 0xFF || (b == 0xF7 && f7_ == f7_reading::escape_with_length)) {
            ++pos_;
            uint8_t type = 0;
            if (b == 0xFF) {
                if (!has(1)) break;
                type = file_[pos_++];
            }
            uint32_t length = 0;
            if (!varlen(length) || !has(length)) break;
            if (b == 0xFF && type == 0x2F) {
                end_of_track_ = true;
                break;
            }
            event = {tick_, b, type, pos_, length};
            pos_ += length;
            return true;
        }
        // No event of a track: stepped over as the player steps over it.
        const size_t size = b == 0xF2 ? 3 : b == 0xF3 ? 2 : 1;
        if (!has(size)) break;
        pos_ += size;
    }
    ended_ = true;
    return false;
}
