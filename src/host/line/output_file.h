// The file an output (capture:, wav:) writes: opened in place, or for a render as a temporary
// file beside it that takes its place when the run ends well, so a render that fails leaves an
// earlier file as it was; or standard output, for a render written into a pipe.
#pragma once
#include <string>

// Where an output writes: its file in place, a temporary file that takes the file's place at
// the end, or standard output (the path is "-").
enum class output_place { in_place, replace_at_end, standard_output };

struct output_file {
    int fd = -1;
    std::string path;      // the file the user named
    std::string temporary; // where it is written until it takes the path's place; empty: in place
    bool seekable = true;  // false for a pipe or a socket: written in order, never gone back over
};

// Opens `path` for writing (created, or emptied), or for replace_at_end a new temporary file
// beside it (unless the path is something other than a regular file, which is written in
// place), or a descriptor of standard output of its own. False with the reason ("cannot create
// out.wav: ...").
bool output_file_open(const std::string& path, output_place place, output_file& file,
                      std::string& error);
// Whether `path` can be opened so, looked at before anything opens: its folder takes a new
// file, or the file is there to be written over. False with the reason, worded as
// output_file_open words it.
bool output_file_can_create(const std::string& path, std::string& error);
// Whether the run is ending so that a render keeps what it wrote: the exit path runs for status
// 0 or 3 (a quit, or the time limit), and the output itself wrote all it had.
bool output_file_kept(bool write_failed);
// After the descriptor is closed: the temporary file takes the path's place when `keep`, else
// it is removed. False with the reason when the rename fails (the temporary file is removed).
bool output_file_finish(output_file& file, bool keep, std::string& error);
