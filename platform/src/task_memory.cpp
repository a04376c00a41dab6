// The task allocator: memory handed between the component and its host.
#include <cstdlib>

#include "fault_points.h"
#include "large_pages.h"
#include "qern_platform/memory.h"

// A request for 0 bytes still yields a distinct pointer that the caller frees.
EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb) {
  if (qern::platform::fault::taskAllocFails()) return nullptr;
  void* block = std::malloc(cb ? cb : 1);
  if (!block) return nullptr;
  qern::platform::adviseLargePages(block, cb);
  qern::platform::fault::taskBlockMade();
  return block;
}

// A null pointer allocates; a size of 0 frees and returns null; on failure the old block stays valid.
EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    CoTaskMemFree(pv);
    return nullptr;
  }
  if (qern::platform::fault::taskAllocFails()) return nullptr;
  void* block = std::realloc(pv, cb);
  qern::platform::adviseLargePages(block, cb);
  return block;
}

EXTERN_C void STDAPICALLTYPE CoTaskMemFree(LPVOID pv) {
  if (!pv) return;
  qern::platform::fault::taskBlockFreed();
  std::free(pv);
}
