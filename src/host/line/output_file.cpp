// The file an output writes, in place or as a temporary file beside it renamed over it at the
// end. A temporary file is removed on every way out: when the run does not end well, and by the
// exit path's emergency action when the hard way out ends the process at once.
#include "host/line/output_file.h"
#include "host/process/exit_path.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files still open, for the emergency action: fixed buffers, as it runs in a
// signal handler.
constexpr int temporaries_limit = 4;
char temporaries[temporaries_limit][PATH_MAX];

void remove_temporaries() {
    for (char* path : temporaries)
        if (path[0]) unlink(path);
}

void remember(const std::string& path, bool add) {
    static bool emergency_added = false;
    if (!emergency_added) {
        emergency_added = true;
        exit_path_add_emergency(remove_temporaries);
    }
    for (char* slot : temporaries) {
        if (add && !slot[0] && path.size() < PATH_MAX) {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
        if (!add && path == slot) {
            slot[0] = 0;
            return;
        }
    }
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool output_file_can_create(const std::string& path, std::string& error) {
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    int why = 0;
    if (exists && S_ISDIR(info.st_mode))
        why = EISDIR;
    else if (exists ? access(path.c_str(), W_OK) != 0
                    : access(folder_of(path).c_str(), W_OK | X_OK) != 0)
        why = errno;
    if (why == 0) return true;
    error = "cannot create " + path + ": " + std::strerror(why);
    return false;
}

bool output_file_open(const std::string& path, output_place place, output_file& file,
                      std::string& error) {
    file = output_file{};
    file.path = path;
    struct stat info {};
    if (place == output_place::standard_output) {
        // A descriptor of its own, closed at the end as a file's is; standard output itself
        // stays open. A regular file (`> song.wav`) is written as any file is, from where it
        // stands; a pipe in order only.
        file.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (file.fd < 0) {
            error = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        file.seekable = fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) &&
                        !(fcntl(file.fd, F_GETFL) & O_APPEND) && lseek(file.fd, 0, SEEK_CUR) == 0;
        return true;
    }
    const bool exists = stat(path.c_str(), &info) == 0;
    if (place == output_place::in_place || (exists && !S_ISREG(info.st_mode))) {
        file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Hidden beside the file, so the rename stays within one file system.
    std::string pattern = folder_of(path) + "/." + name_of(path) + ".varnolo-XXXXXX";
    file.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkostemp makes the file for its owner alone; the rename should leave what open would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(file.fd, 0666 & ~mask);
    file.temporary = pattern;
    remember(file.temporary, true);
    return true;
}

bool output_file_kept(bool write_failed) {
    const int status = exit_path_status();
    return !write_failed && exit_path_running() && (status == 0 || status == machine_stuck_status);
}

bool output_file_finish(output_file& file, bool keep, std::string& error) {
    if (file.temporary.empty()) return true;
    bool ok = true;
    if (keep && rename(file.temporary.c_str(), file.path.c_str()) != 0) {
        error = "cannot replace " + file.path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!keep || !ok) unlink(file.temporary.c_str());
    remember(file.temporary, false);
    file.temporary.clear();
    return ok;
}
