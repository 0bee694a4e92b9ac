// The PORT argument's rule.
#include "shell/port_selector.h"
#include <cstdlib>

bool selects_second_port(const char* selector) {
    // Read as atoi reads it; strtol so that a number too large for an int cannot wrap to 2.
    return selector && std::strtol(selector, nullptr, 10) == 2;
}
