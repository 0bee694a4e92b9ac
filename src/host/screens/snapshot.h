// Screen snapshots as .png or .pbm files.
#pragma once
#include <cstdint>
#include <string>

// Writes the screen as .png or .pbm, by the file's extension (either case).
bool write_snapshot(const std::string& path, const uint8_t* video_memory, std::string& error);
// The one rule for a snapshot's name: it ends in .png or .pbm, in either case.
bool snapshot_name_ok(const std::string& path);
