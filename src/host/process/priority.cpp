// Real-time scheduling for the thread the machine runs on, where the system allows it:
// SCHED_FIFO at a modest priority and memory locked, so that neither other programs nor page
// faults delay a byte on the serial line. Without the right, the run goes on as it is.
#include "host/process/priority.h"
#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Above desktop and audio helpers that ask for less, well below JACK's and the kernel's own.
constexpr int machine_fifo_priority = 20;

bool has_capability(unsigned capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// Locking every future mapping makes an allocation beyond RLIMIT_MEMLOCK fail, so memory is
// locked only where there is no such limit.
bool memory_lock_unlimited() {
    if (has_capability(CAP_IPC_LOCK)) return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_max != RLIM_INFINITY) return false;
    limit.rlim_cur = RLIM_INFINITY;
    return setrlimit(RLIMIT_MEMLOCK, &limit) == 0;
}

} // namespace

bool raise_machine_priority() {
    sched_param param{};
    param.sched_priority = machine_fifo_priority;
    // Threads and processes started later (an instrument's audio, a window) keep the normal
    // policy: only the machine's own thread runs first.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) return false;
    if (memory_lock_unlimited()) mlockall(MCL_CURRENT | MCL_FUTURE);
    return true;
}
