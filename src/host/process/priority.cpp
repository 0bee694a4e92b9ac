// Real-time scheduling for the thread the machine runs on, where the system allows it:
// SCHED_FIFO at a modest priority, and the memory that thread runs in locked, so that neither
// other programs nor page faults delay a byte on the serial line. Without the right, the run
// goes on as it is.
#include "host/process/priority.h"
#include <cstdio>
#include <cstring>
#include <link.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Above desktop and audio helpers that ask for less, well below JACK's and the kernel's own.
constexpr int machine_fifo_priority = 20;

// Stack the machine's thread may use below where it stands when it is raised: its deepest
// calls (a window's drawing, a device's write) go nowhere near this.
constexpr size_t stack_reserve_bytes = 256 * 1024;

bool has_capability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// Memory is locked only where no RLIMIT_MEMLOCK can run out, so that the instrument's own
// locking of its samples is never refused because of ours.
bool memory_lock_unlimited() {
    if (has_capability(CAP_IPC_LOCK)) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_max != RLIM_INFINITY) return false;
    limit.rlim_cur = RLIM_INFINITY;
    return setrlimit(RLIMIT_MEMLOCK, &limit) == 0;
}

// Pages are locked as they are first touched, so that nothing is read in for the lock itself:
// of a library's code, only what runs.
void lock_range(uintptr_t begin, uintptr_t end) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    if (end > begin)
        syscall(SYS_mlock2, reinterpret_cast<void*>(begin), end - begin, MLOCK_ONFAULT);
}

// Every segment of the program and of each library loaded: code, constants, data.
int lock_object(dl_phdr_info* info, size_t, void*) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        lock_range(begin, begin + segment.p_memsz);
    }
    return 0;
}

// The heap and the main thread's stack, as /proc/self/maps names them.
void lock_heap_and_stack() {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0, end = 0;
        char name[256] = "";
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %255s", &begin, &end, name) < 2) continue;
        if (std::strcmp(name, "[heap]") == 0 || std::strcmp(name, "[stack]") == 0)
            lock_range(begin, end);
    }
    std::fclose(maps);
}

// The stack below this frame, touched so that it exists and is locked with the rest.
[[gnu::noinline]] void touch_stack_reserve() {
    volatile char reserve[stack_reserve_bytes];
    for (size_t i = 0; i < sizeof reserve; i += 4096) reserve[i] = 0;
}

// What the machine's thread runs in: its code and the libraries', their data, the heap and its
// stack. Not the other threads' stacks, nor what the instrument allocates for its samples (it
// locks those itself).
void lock_machine_memory() {
    touch_stack_reserve();
    dl_iterate_phdr(lock_object, nullptr);
    lock_heap_and_stack();
}

} // namespace

bool raise_machine_priority() {
    sched_param param{};
    param.sched_priority = machine_fifo_priority;
    // Threads and processes started later (an instrument's audio, a window) keep the normal
    // policy: only the machine's own thread runs first.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) return false;
    if (memory_lock_unlimited()) lock_machine_memory();
    return true;
}
