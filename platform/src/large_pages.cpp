// Mappings and huge-page advice for large blocks: mmap, mremap and madvise where the system has them.
#include "large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace qern::platform {

namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
// Mapping lengths in whole huge pages, so that a mapping is never a part of one.
size_t mappedLength(size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }
#endif

}  // namespace

BYTE* mapLargeData(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
  if (bytes == 0 || bytes > SIZE_MAX - kHugePageBytes) return nullptr;
  void* data = mmap(nullptr, mappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  (void)madvise(data, mappedLength(bytes), MADV_HUGEPAGE);
  return static_cast<BYTE*>(data);
#else
  (void)bytes;
  return nullptr;
#endif
}

BYTE* remapLargeData(BYTE* data, size_t oldBytes, size_t newBytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
  if (newBytes > SIZE_MAX - kHugePageBytes) return nullptr;
  if (mappedLength(newBytes) == mappedLength(oldBytes)) return data;
  // The advice belongs to the mapping and moves with it.
  void* moved = mremap(data, mappedLength(oldBytes), mappedLength(newBytes), MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : static_cast<BYTE*>(moved);
#else
  (void)data;
  (void)oldBytes;
  (void)newBytes;
  return nullptr;
#endif
}

void unmapLargeData(BYTE* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
  (void)munmap(data, mappedLength(bytes));
#else
  (void)data;
  (void)bytes;
#endif
}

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
