// The allocator policy behind Memory, through glibc's malloc tunables (fixed values, so that no
// adaptive threshold moves between runs).
#include "memory_mode.h"

#include <malloc.h>

namespace bench {

namespace {

constexpr int kFreshMapThreshold = 128 * 1024;
constexpr int kDefaultMapCount = 65536;

}  // namespace

void useMemory(Memory memory) {
  if (memory == Memory::fresh) {
    mallopt(M_MMAP_MAX, kDefaultMapCount);
    mallopt(M_MMAP_THRESHOLD, kFreshMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kFreshMapThreshold);
    releaseFreePages();
  } else {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
  }
}

void releaseFreePages() { malloc_trim(0); }

}  // namespace bench
