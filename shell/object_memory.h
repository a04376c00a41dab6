// Memory for the shell's objects: nothrow allocation, so that a shortage becomes E_OUTOFMEMORY.
#pragma once

#include <cstddef>

namespace qern::shell {

// Null when no memory is available; never throws.
void* allocateObjectMemory(std::size_t bytes) noexcept;
void freeObjectMemory(void* memory) noexcept;

#if defined(QERN_FAULT_INJECTION)
// Test builds only: the next `count` object allocations, on any thread, return null.
void failNextObjectAllocations(int count) noexcept;
#endif

}  // namespace qern::shell
