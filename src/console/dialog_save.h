// The save-under of the dialog the console shows (the About or the quit box); null while none
// is open.
#pragma once
#include <cstdint>

extern uint8_t* dialog_save;
