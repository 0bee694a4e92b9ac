// Loading a module: found beside the program or in the installation, opened once, its entry
// asked for its record, and the record's version checked against this build's. A library the
// module needs that is missing is named with the package that brings it.
#include "host/process/modules.h"
#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARNOLO_MODULE_RELDIR
#define VARNOLO_MODULE_RELDIR "lib/varnolo"
#endif
#ifndef VARNOLO_MODULE_DIR
#define VARNOLO_MODULE_DIR ""
#endif

namespace {

// The libraries the modules need, and the Debian packages that bring them.
struct library_package {
    const char* library;
    const char* package;
};
constexpr library_package library_packages[] = {
    {"libSDL2-2.0.so.0", "libsdl2-2.0-0"}, {"libfluidsynth.so.3", "libfluidsynth3"},
    {"libsndfile.so.1", "libsndfile1"},    {"libjack.so.0", "libjack-jackd2-0"},
    {"libasound.so.2", "libasound2"},
};

// The folder of the running program, for a build run where it was built.
std::string program_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// Opens the slot's file from the first folder that has it and asks its entry for the record.
// The module is never closed: its libraries keep threads and exit handlers of their own.
const module_record* open_module(const module_slot& slot, std::string& error) {
    // Beside the program (a build), beside it in an installation wherever its prefix is, and
    // where the build would install them.
    const std::string here = program_folder();
    const std::string folders[] = {here, here.empty() ? here : here + "/../" VARNOLO_MODULE_RELDIR,
                                   VARNOLO_MODULE_DIR};
    const std::string cannot = std::string("the ") + slot.what + " module cannot be loaded: ";
    std::string looked;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string path = folder + "/" + slot.file;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            looked += (looked.empty() ? "" : " or ") + folder;
            continue;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = module_open_failure(slot, dlerror());
            return nullptr;
        }
        using entry_call = const module_record* (*)();
        auto call = reinterpret_cast<entry_call>(dlsym(handle, slot.entry));
        const module_record* record = call ? call() : nullptr;
        if (!record || record->abi_version != module_abi_version) {
            error = cannot + path + " is not a module of this build";
            return nullptr;
        }
        return record;
    }
    error = cannot + "no " + slot.file + " in " + looked;
    return nullptr;
}

} // namespace

const module_record* load_module(module_slot& slot, std::string& error) {
    if (!slot.tried) {
        slot.tried = true;
        slot.loaded = open_module(slot, slot.failure);
    }
    if (!slot.loaded) error = slot.failure;
    return slot.loaded;
}

std::string module_open_failure(const module_slot& slot, const std::string& loader_message) {
    // "libSDL2-2.0.so.0: cannot open shared object file: No such file or directory"
    const size_t end = loader_message.find(": cannot open shared object file");
    if (end != std::string::npos && end > 0) {
        const size_t colon = loader_message.rfind(": ", end - 1);
        const size_t start = colon == std::string::npos ? 0 : colon + 2;
        const std::string library = loader_message.substr(start, end - start);
        for (const library_package& known : library_packages)
            if (library == known.library)
                return std::string(slot.user) + " needs " + known.package + " (" + library +
                       " is not installed)";
        return std::string(slot.user) + " needs " + library + ", which is not installed";
    }
    return std::string("the ") + slot.what + " module cannot be loaded: " + loader_message;
}
