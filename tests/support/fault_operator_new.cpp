// The test binary's operator new and delete in fault-injection builds: every `new` counts as one call
// of the "new" kind, so a test can make the Nth allocation of the component or the platform fail.
//
// Replacing the global operators reaches every allocation made through `new` in the process, the
// component's nothrow ones and the standard library's throwing ones alike, without touching the
// component's sources. The replacement lives in the test binary only; the module never carries it.
#if defined(QERN_FAULT_INJECTION)

#include "support/fault_operator_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "qern_platform/fault_injection.h"

namespace {

std::atomic<long long> liveBlocks{0};

void* counted(void* memory) noexcept {
  if (memory) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void release(void* memory) noexcept {
  if (!memory) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(memory);
}

void* allocateCounted(std::size_t bytes) noexcept {
  if (qern::platform::fault::shouldFail(qern::platform::fault::CallKind::objectNew)) return nullptr;
  return counted(std::malloc(bytes ? bytes : 1));
}

void* allocateOrThrow(std::size_t bytes) {
  void* memory = allocateCounted(bytes);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void* allocateAlignedCounted(std::size_t bytes, std::align_val_t alignment) noexcept {
  if (qern::platform::fault::shouldFail(qern::platform::fault::CallKind::objectNew)) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = ((bytes ? bytes : 1) + align - 1) / align * align;
  return counted(std::aligned_alloc(align, rounded));
}

void* allocateAlignedOrThrow(std::size_t bytes, std::align_val_t alignment) {
  void* memory = allocateAlignedCounted(bytes, alignment);
  if (!memory) throw std::bad_alloc();
  return memory;
}

}  // namespace

long long qern::testing::liveNewBlocks() { return liveBlocks.load(); }

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocateCounted(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocateCounted(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) { return allocateAlignedOrThrow(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return allocateAlignedOrThrow(bytes, alignment);
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAlignedCounted(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAlignedCounted(bytes, alignment);
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release(memory); }

#endif  // QERN_FAULT_INJECTION
