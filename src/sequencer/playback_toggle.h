// F10: starts playback, or stops it when a song plays; gives whether one plays now.
#pragma once

int toggle_playback();
