// Huge-page advice for large blocks: madvise where the system has it, nothing elsewhere.
#include "large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace qern::platform {

namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

}  // namespace

void adviseLargePages(void* data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (!data || bytes < kLargeBlockBytes) return;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePageBytes - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace qern::platform
