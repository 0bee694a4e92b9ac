// The key script's grammar (VARNOLO_KEYS, --keys).
#pragma once
#include "machine/machine.h"
#include <string>
#include <vector>

// Parses a key script; false and a reason when an item cannot be used.
bool parse_key_script(const std::string& text, std::vector<key_script_item>& items,
                      std::string& error);
// The code of a key of the host's own that the script names (PgDn, PgUp, and Pause, which is
// the keyboard's Space; the script's Space types Space for the program), or 0.
uint16_t host_key_for_name(const std::string& name);
// The longest wait a script may ask for.
constexpr machine_time key_script_longest_wait_units = 24 * 3600 * units_per_second;
