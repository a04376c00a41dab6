// The process-wide module count, changed only by interlocked increment and decrement.
#include "shell/module_count.h"

namespace qern::shell {

namespace {
LONG volatile moduleCount = 0;
}  // namespace

LONG moduleLock() { return InterlockedIncrement(&moduleCount); }

LONG moduleUnlock() { return InterlockedDecrement(&moduleCount); }

// Plain reads would race with the interlocked updates, so the reads and the reset are atomic too.
LONG moduleLockCount() {
#if defined(__GNUC__)
  return __atomic_load_n(&moduleCount, __ATOMIC_SEQ_CST);
#else
  return InterlockedCompareExchange(&moduleCount, 0, 0);
#endif
}

void resetModuleCount() {
#if defined(__GNUC__)
  __atomic_store_n(&moduleCount, 0, __ATOMIC_SEQ_CST);
#else
  InterlockedExchange(&moduleCount, 0);
#endif
}

}  // namespace qern::shell
