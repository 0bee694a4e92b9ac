// F10: starts playback, or stops it when a song plays; gives whether one plays now.
#pragma once

int toggle_playback();
// 1 while a song plays.
extern uint8_t playing;
