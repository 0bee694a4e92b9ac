// The steps of the one exit path, in their order, for every way a run ends.
#pragma once

// Registers the steps with the exit path: end a pause and stop a playing song, close the
// backends, leave graphics, restore the terminal and write the output held while it showed the
// panel, print the report when it is due. Once a process.
void add_exit_steps();
