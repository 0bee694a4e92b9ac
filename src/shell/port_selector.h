// The PORT argument's rule: which serial port a selector names. Pure, so the host reads the
// argument by the same rule before the program starts.
#pragma once

// Whether the selector picks the second serial port: it reads as 2 the way atoi reads it
// (blanks, a sign, digits, anything after). No selector (nullptr) picks the first.
bool selects_second_port(const char* selector);
