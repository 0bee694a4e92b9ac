// The exit path's steps: the session's pause ended, the program's stop and report, the
// machine's close and graphics, the terminal's restore and the output held meanwhile, each in
// its place of the fixed order.
#include "host/run/exit_steps.h"
#include "host/process/exit_path.h"
#include "host/run/wiring.h"
#include "host/session/session.h"
#include "machine/machine.h"
#include "shell/run_sequence.h"

void add_exit_steps() {
    exit_path_add(exit_step::stop_song, session_before_exit);
    exit_path_add(exit_step::stop_song, stop_song_for_exit);
    exit_path_add(exit_step::close_backends, machine_close_backends);
    exit_path_add(exit_step::leave_graphics, machine_leave_graphics);
    exit_path_add(exit_step::restore_terminal, unwire_terminal);
    exit_path_add(exit_step::restore_terminal, session_after_terminal);
    exit_path_add(exit_step::print_report, print_report_if_due);
}
