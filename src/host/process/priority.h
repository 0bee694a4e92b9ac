// Real-time priority for the machine's thread.
#pragma once

// Runs the calling thread (the machine's) at SCHED_FIFO with its memory locked, where the
// system allows it (RLIMIT_RTPRIO, CAP_SYS_NICE); false, with nothing changed, where not.
bool raise_machine_priority();
