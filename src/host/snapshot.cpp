// Screen snapshots. // Placeholder so the tree links; its owner replaces it.
#include "host/host.h"
bool write_snapshot(const std::string&, const uint8_t*, std::string& error) {
    error = "no snapshots yet";
    return false;
}
