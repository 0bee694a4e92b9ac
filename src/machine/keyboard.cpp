// BIOS keyboard. // Placeholder so the tree links; its owner replaces it.
#include "machine/bios.h"
#include "machine/core.h"
void keyboard_reset(const machine_wiring&) {}
bool bios_key_check() { return false; }
uint16_t bios_key_read() { return 0; }
bool parse_key_script(const std::string&, std::vector<key_script_item>& items, std::string&) {
    items.clear();
    return true;
}
