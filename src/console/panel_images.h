// The panel's fixed pictures, in the layout putimage takes in 640x200 two-colour mode:
// width-1 and height-1 as little-endian 16-bit words, then the rows, bit 7 leftmost.
#pragma once
#include <cstdint>

// A bitmap as the panel places it: drawn with its top-left corner at the point given.
struct placed_bitmap {
    const uint8_t* image; // a bitmap
};

extern const placed_bitmap knob_image;
extern const placed_bitmap play_label_image;
extern const placed_bitmap mute_label_image;
extern const placed_bitmap pan_scale_image;
extern const placed_bitmap* const digit_images[10];
extern const placed_bitmap minus_image;
extern const uint8_t note_icon[];
extern const uint8_t blank_icon[];
extern const uint8_t stop_icon[];
