// Critical sections over one lock word that waiting threads sleep on, and the holder's depth.
#include "qern_platform/synchronization.h"

#include <atomic>
#include <cstring>

namespace {

constexpr LONG kFree = 0;
constexpr LONG kHeld = 1;
constexpr LONG kContended = 2;

// A value unique to each live thread: the address of its own slot.
HANDLE currentThread() {
  thread_local char slot;
  return &slot;
}

std::atomic_ref<LONG> lockWord(LPCRITICAL_SECTION section) { return std::atomic_ref<LONG>(section->LockCount); }
std::atomic_ref<HANDLE> owner(LPCRITICAL_SECTION section) { return std::atomic_ref<HANDLE>(section->OwningThread); }

}  // namespace

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::memset(lpCriticalSection, 0, sizeof *lpCriticalSection);
}

EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  const HANDLE self = currentThread();
  // Only this thread ever stores itself as the owner, so a relaxed look tells whether it holds the section.
  if (owner(lpCriticalSection).load(std::memory_order_relaxed) == self) {
    ++lpCriticalSection->RecursionCount;
    return;
  }
  std::atomic_ref<LONG> word = lockWord(lpCriticalSection);
  LONG expected = kFree;
  if (!word.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
    // Marks the word contended before sleeping, so the holder's leave knows to wake a waiter.
    while (word.exchange(kContended, std::memory_order_acquire) != kFree) word.wait(kContended);
  }
  owner(lpCriticalSection).store(self, std::memory_order_relaxed);
  lpCriticalSection->RecursionCount = 1;
}

EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (--lpCriticalSection->RecursionCount > 0) return;
  owner(lpCriticalSection).store(nullptr, std::memory_order_relaxed);
  std::atomic_ref<LONG> word = lockWord(lpCriticalSection);
  if (word.exchange(kFree, std::memory_order_release) == kContended) word.notify_one();
}

EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION /*lpCriticalSection*/) {}
