// The tool tests' count of the heap bytes in use, through the program's own operator new and delete,
// so a test can hold a command to a memory bound without timing anything.
#pragma once

#include <cstddef>

namespace qern::tool::testing {

// Restarts the peak at what is in use now.
void resetHeapPeak();
// The most bytes in use since the last reset, above what was in use then.
size_t heapPeakSinceReset();

}  // namespace qern::tool::testing
