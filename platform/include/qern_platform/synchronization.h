// Critical sections: the platform's recursive lock for the threads of one process.
#pragma once

#include "qern_platform/types.h"

// The platform's layout. What the fields hold is this layer's own: LockCount is the lock word (0
// free, 1 held, 2 held with threads waiting), OwningThread the holder, RecursionCount its depth.
// A section of all zero bytes is a free one, so a static section is usable before its initialiser runs.
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *LPCRITICAL_SECTION;

EXTERN_C QERN_PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Waits until no other thread holds the section; the holder may enter again, and leaves as often.
EXTERN_C QERN_PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C QERN_PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// A section holds nothing that needs freeing; a deleted one must not be entered again.
EXTERN_C QERN_PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
