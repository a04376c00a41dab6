// Interlocked increment and decrement of a 32-bit count, each returning the new value.
#include "qern_platform/unknown.h"

EXTERN_C LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }

EXTERN_C LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
