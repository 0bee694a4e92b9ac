// The exit path's steps run without ending the process: in the fixed order of the steps, each
// step's actions in the order they were added, with the path marked as running meanwhile.
#include "host/process/exit_path.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

std::string ran;
bool ignored_during = true, fault_passed_during = false;

// Each action notes its letter and what the path let pass while it ran.
template <char letter> void note() {
    ran += letter;
    ignored_during = ignored_during && exit_path_running() &&
                     exit_path_ignores(machine_event::time_limit) &&
                     exit_path_ignores(machine_event::stop_requested);
    fault_passed_during = fault_passed_during || exit_path_ignores(machine_event::program_exit) ||
                          exit_path_ignores(machine_event::script_used_up);
}
bool throw_once = false;
void throw_when_asked() {
    if (throw_once) {
        throw_once = false;
        throw std::runtime_error("the run ended again");
    }
}

TEST(ExitPath, RunsItsStepsInTheirOrderAndGoesOn) {
    exit_path_add(exit_step::print_report, note<'e'>);
    exit_path_add(exit_step::leave_graphics, note<'c'>);
    exit_path_add(exit_step::stop_song, note<'a'>);
    exit_path_add(exit_step::leave_graphics, note<'d'>);
    exit_path_add(exit_step::close_backends, throw_when_asked);
    exit_path_add(exit_step::close_backends, note<'b'>);
    EXPECT_FALSE(exit_path_running());
    EXPECT_FALSE(exit_path_ignores(machine_event::time_limit));
    exit_path_run_steps();
    EXPECT_EQ(ran, "abcde");
    EXPECT_TRUE(ignored_during);
    EXPECT_FALSE(fault_passed_during);
    EXPECT_FALSE(exit_path_running());
    // An action that leaves by an exception ends the steps; the path is not left running.
    ran.clear();
    throw_once = true;
    EXPECT_THROW(exit_path_run_steps(), std::runtime_error);
    EXPECT_EQ(ran, "a");
    EXPECT_FALSE(exit_path_running());
    EXPECT_FALSE(exit_path_ignores(machine_event::stop_requested));
}

} // namespace
