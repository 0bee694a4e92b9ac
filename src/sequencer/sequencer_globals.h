// The sequencer's globals back at their start values.
#pragma once

void reset_sequencer_globals();
