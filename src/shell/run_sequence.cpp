// The run sequence. // Placeholder so the tree links; its owner replaces it.
#include "shell/run_sequence.h"
int varnolo_main(int, char**) { return 0; }
