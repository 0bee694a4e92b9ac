// The panel images. // Placeholder so the tree links; its owner replaces it.
#include "console/panel_images.h"
static const uint8_t empty_image[] = {0, 0, 0, 0, 0};
const placed_bitmap knob_image{0, 0, empty_image};
const placed_bitmap play_label_image{0, 0, empty_image};
const placed_bitmap mute_label_image{0, 0, empty_image};
const placed_bitmap pan_scale_image{0, 0, empty_image};
const placed_bitmap minus_image{0, 0, empty_image};
const placed_bitmap* const digit_images[10] = {};
const uint8_t note_icon[] = {0, 0, 0, 0, 0};
const uint8_t blank_icon[] = {0, 0, 0, 0, 0};
const uint8_t stop_icon[] = {0, 0, 0, 0, 0};
