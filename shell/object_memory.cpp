// Object memory from the nothrow allocator, with a failure switch in fault-injection builds.
#include "shell/object_memory.h"

#include <new>

#if defined(QERN_FAULT_INJECTION)
#include <atomic>
#endif

namespace qern::shell {

#if defined(QERN_FAULT_INJECTION)
namespace {
std::atomic<int> pendingFailures{0};

bool takePendingFailure() noexcept {
  int pending = pendingFailures.load();
  while (pending > 0) {
    if (pendingFailures.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}
}  // namespace

void failNextObjectAllocations(int count) noexcept { pendingFailures.store(count); }
#endif

void* allocateObjectMemory(std::size_t bytes) noexcept {
#if defined(QERN_FAULT_INJECTION)
  if (takePendingFailure()) return nullptr;
#endif
  return ::operator new(bytes, std::nothrow);
}

void freeObjectMemory(void* memory) noexcept { ::operator delete(memory); }

}  // namespace qern::shell
