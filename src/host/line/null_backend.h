// The `null` serial backend: the line leads to nothing.
#pragma once
#include "machine/machine.h"

bool open_null_backend(serial_backend& backend);
