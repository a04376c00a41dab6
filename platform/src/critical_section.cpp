// Critical sections over one lock word, the holder and its depth; waiting threads park on one
// process-wide condition until a leave that saw them wakes them.
#include "qern_platform/synchronization.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

constexpr LONG kFree = 0;
constexpr LONG kHeld = 1;
constexpr LONG kContended = 2;

// A value unique to each live thread: the address of its own slot.
HANDLE currentThread() {
  thread_local char slot;
  return &slot;
}

struct Parking {
  std::mutex mutex;
  std::condition_variable wake;
};

Parking& parking() {
  static Parking lot;
  return lot;
}

}  // namespace

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::memset(lpCriticalSection, 0, sizeof *lpCriticalSection);
}

EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  const HANDLE self = currentThread();
  // Only this thread ever stores itself as the owner, so a relaxed look tells whether it holds the section.
  if (__atomic_load_n(&lpCriticalSection->OwningThread, __ATOMIC_RELAXED) == self) {
    ++lpCriticalSection->RecursionCount;
    return;
  }
  LONG expected = kFree;
  if (!__atomic_compare_exchange_n(&lpCriticalSection->LockCount, &expected, kHeld, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED)) {
    // Marks the word contended under the parking lock, so that the holder's leave, which takes the
    // same lock to wake, cannot slip between this thread's look and its sleep.
    Parking& lot = parking();
    std::unique_lock<std::mutex> parked(lot.mutex);
    while (__atomic_exchange_n(&lpCriticalSection->LockCount, kContended, __ATOMIC_ACQUIRE) != kFree) {
      lot.wake.wait(parked);
    }
  }
  __atomic_store_n(&lpCriticalSection->OwningThread, self, __ATOMIC_RELAXED);
  lpCriticalSection->RecursionCount = 1;
}

EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (--lpCriticalSection->RecursionCount > 0) return;
  __atomic_store_n(&lpCriticalSection->OwningThread, nullptr, __ATOMIC_RELAXED);
  if (__atomic_exchange_n(&lpCriticalSection->LockCount, kFree, __ATOMIC_RELEASE) == kContended) {
    Parking& lot = parking();
    const std::lock_guard<std::mutex> parked(lot.mutex);
    lot.wake.notify_all();
  }
}

EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION /*lpCriticalSection*/) {}
