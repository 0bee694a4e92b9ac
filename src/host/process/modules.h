// Modules loaded on first use: the parts of the host that need large libraries (the window's
// SDL, the instrument's FluidSynth) are shared objects of their own, so a run that uses neither
// loads neither library. Each module exports one entry, which returns its record of calls.
#pragma once
#include <string>

// Raised whenever a record changes, so that a module of another build is refused, not called.
constexpr int module_abi_version = 6;

// Every module's record begins with the version it was built with.
struct module_record {
    int abi_version;
};

// A module once loaded, or the reason it cannot be, once tried: `file` is looked for next to
// the running program, then in the installation's folder for modules; its `entry` gives the
// record. `what` names it in the reason ("the window module cannot be loaded: ..."), `user`
// when a library it needs is missing ("the window needs libsdl2-2.0-0 ...").
struct module_slot {
    const char* file;
    const char* entry;
    const char* what;
    const char* user = "the module";
    const module_record* loaded = nullptr;
    bool tried = false;
    std::string failure{};
};

// The slot's record, loaded on the first call and kept for the process; nullptr and the reason
// when it cannot be loaded.
const module_record* load_module(module_slot& slot, std::string& error);

// The reason a module's file could not be opened, from the loader's message: a library it needs
// that is not installed is named with the Debian package that brings it ("the window needs
// libsdl2-2.0-0 (libSDL2-2.0.so.0 is not installed)"); else the message as it is.
std::string module_open_failure(const module_slot& slot, const std::string& loader_message);
