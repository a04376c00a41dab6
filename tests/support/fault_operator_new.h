// The test binary's counted operator new: how many of its blocks are alive right now.
#pragma once

#if defined(QERN_FAULT_INJECTION)

namespace qern::testing {

// Blocks from operator new (every form) not yet given back to operator delete.
long long liveNewBlocks();

}  // namespace qern::testing

#endif  // QERN_FAULT_INJECTION
