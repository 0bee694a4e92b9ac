// DOS handle services (INT 21h AH=3Dh, 3Fh, 40h, 42h, 3Eh): files over the host's file system,
// standard input and output over the host's console, and the end of the program (AH=4Ch),
// which the machine reports to the host instead of ending anything itself.
#include "machine/core.h"
#include "machine/dos.h"
#include <cerrno>
#include <exception>

// DOS handles 0 to 4 are the standard devices; files get the next ones.
static constexpr uint16_t first_file_handle = 5;
static constexpr int open_files_limit = 15;
static int host_handles[open_files_limit];
static bool handle_used[open_files_limit];

static bool valid(uint16_t handle) {
    const int slot = handle - first_file_handle;
    return slot >= 0 && slot < open_files_limit && handle_used[slot];
}

void dos_files_reset() {
    for (bool& used : handle_used) used = false;
}

int16_t dos_open_file(const char* name, uint16_t* handle) {
    machine_safe_point();
    // DOS looks for Ctrl+C at its calls: a stop asked for meanwhile is taken here.
    machine_take_stop_request();
    const file_system& files = machine_config().files;
    if (!files.open) return dos_error_file_not_found;
    int slot = 0;
    while (slot < open_files_limit && handle_used[slot]) ++slot;
    if (slot == open_files_limit) return 4; // too many open files
    int host_handle = -1, error = 0;
    if (!files.open(files.self, name, &host_handle, &error))
        return error == EACCES || error == EPERM ? dos_error_access_denied
                                                 : dos_error_file_not_found;
    host_handles[slot] = host_handle;
    handle_used[slot] = true;
    *handle = static_cast<uint16_t>(first_file_handle + slot);
    return 0;
}

int32_t dos_read_handle(uint16_t handle, void* into, int32_t count) {
    machine_safe_point();
    if (count <= 0) return 0;
    if (handle == dos_standard_input) {
        // DOS looks for Ctrl+C at its calls: a stop asked for before the read, or one whose
        // signal ended it, is taken here, and the program reads no further.
        machine_take_stop_request();
        const console_io& console = machine_config().console;
        if (!console.read) return 0;
        const int32_t n = console.read(console.self, static_cast<uint8_t*>(into), count);
        if (n < 0) machine_take_stop_request();
        return n < 0 ? 0 : n;
    }
    const file_system& files = machine_config().files;
    if (!valid(handle) || !files.read) return 0;
    return files.read(files.self, host_handles[handle - first_file_handle],
                      static_cast<uint8_t*>(into), count);
}

int32_t dos_write_handle(uint16_t handle, const void* from, int32_t count) {
    machine_safe_point();
    if (handle != dos_standard_output || count <= 0) return 0;
    const console_io& console = machine_config().console;
    if (!console.write) return count;
    return console.write(console.self, static_cast<const uint8_t*>(from), count);
}

int32_t dos_file_length(uint16_t handle) {
    machine_safe_point();
    const file_system& files = machine_config().files;
    if (!valid(handle) || !files.length) return -1;
    return files.length(files.self, host_handles[handle - first_file_handle]);
}

void dos_close_file(uint16_t handle) {
    machine_safe_point();
    const file_system& files = machine_config().files;
    if (!valid(handle)) return;
    handle_used[handle - first_file_handle] = false;
    if (files.close) files.close(files.self, host_handles[handle - first_file_handle]);
}

void dos_terminate(uint8_t status) {
    machine_report(machine_event::program_exit, status, {});
    // The host ends the run; a host that returns has broken the one rule of this call.
    std::terminate();
}
