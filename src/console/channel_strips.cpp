// The channel strips. // Placeholder so the tree links; its owner replaces it.
#include "console/channel_strips.h"
channel_strip channel_strips[16];
void init_strips() {}
void refresh_strips() {}
