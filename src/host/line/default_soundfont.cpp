// Where the system keeps its General MIDI SoundFont. Only files are looked at, so this stays
// out of the instrument module: the start names the SoundFont before any instrument loads.
#include "host/line/default_soundfont.h"
#include <sys/stat.h>

std::string default_soundfont() {
    // The system's choice first (Debian's alternative), then the SoundFont itself, then where
    // other distributions keep theirs.
    static const char* const candidates[] = {
        "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
    };
    for (const char* path : candidates) {
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) return path;
    }
    return {};
}
