// The tests' stand-in for the end of the program on a damaged or missing data file: many
// fixtures hold only the files they need, so the test goes on after the log line.
#pragma once

#include "Debug/QZLDataFault.h"

namespace TestLog {

inline void DataFaultGoesOn(const char*, const char*) {}

}  // namespace TestLog
