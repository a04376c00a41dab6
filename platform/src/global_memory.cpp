// Global memory blocks: fixed (the handle is the data) and moveable (a stable handle over movable data).
#include <cstdlib>
#include <cstring>
#include <new>

#include "fault_points.h"
#include "global_block.h"
#include "large_pages.h"

namespace qern::platform {

namespace {

// A moveable header carries a few spare bytes so its handle points into its own allocation and can
// never coincide with a data pointer handed out elsewhere.
constexpr size_t kHandleSlack = alignof(std::max_align_t);
constexpr size_t kMaxFixedData = SIZE_MAX - sizeof(GlobalBlock);
// A moveable block's data in a mapping of its own (large_pages.h) rather than on the heap.
constexpr uint32_t kMappedData = 0x80000000u;

bool hasMappedData(const GlobalBlock* block) { return (block->flags & kMappedData) != 0; }

// Moveable data of `bytes`: a mapping of its own when large and the system gives one, else the heap.
BYTE* allocateData(size_t bytes, bool* mapped) {
  *mapped = false;
  if (bytes >= kLargeBlockBytes) {
    if (BYTE* data = mapLargeData(bytes)) {
      *mapped = true;
      return data;
    }
  }
  return static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
}

void freeData(GlobalBlock* block) {
  if (hasMappedData(block)) {
    unmapLargeData(block->data, block->capacity);
  } else {
    std::free(block->data);
  }
}

GlobalBlock* allocateFixed(size_t bytes) {
  if (bytes > kMaxFixedData) return nullptr;
  auto* block = static_cast<GlobalBlock*>(std::malloc(sizeof(GlobalBlock) + bytes));
  if (!block) return nullptr;
  return new (block) GlobalBlock{kGlobalBlockMagic, GMEM_FIXED, 0, bytes, bytes, reinterpret_cast<BYTE*>(block + 1), nullptr};
}

GlobalBlock* allocateMoveable(size_t bytes) {
  auto* block = static_cast<GlobalBlock*>(std::calloc(1, sizeof(GlobalBlock) + kHandleSlack));
  if (!block) return nullptr;
  // Data always exists, also for 0 bytes, so GlobalLock of a valid block never yields null.
  bool mapped = false;
  BYTE* data = allocateData(bytes, &mapped);
  if (!data) {
    std::free(block);
    return nullptr;
  }
  const uint32_t flags = GMEM_MOVEABLE | (mapped ? kMappedData : 0);
  return new (block) GlobalBlock{kGlobalBlockMagic, flags, 0, bytes, bytes, data, nullptr};
}

}  // namespace

bool reserveGlobalBlock(GlobalBlock*& block, size_t capacity, bool mayMoveFixed) {
  if (capacity <= block->capacity) return true;
  if (fault::globalAllocFails()) return false;
  if (isMoveable(block)) {
    // Every byte up to the old capacity is kept, also those past the size.
    BYTE* data = nullptr;
    bool mapped = hasMappedData(block);
    if (mapped) {
      data = remapLargeData(block->data, block->capacity, capacity);
    } else if (capacity >= kLargeBlockBytes && (data = mapLargeData(capacity)) != nullptr) {
      std::memcpy(data, block->data, block->capacity);
      std::free(block->data);
      mapped = true;
    } else {
      data = static_cast<BYTE*>(std::realloc(block->data, capacity));
    }
    if (!data) return false;
    block->data = data;
    block->capacity = capacity;
    block->flags = (block->flags & ~kMappedData) | (mapped ? kMappedData : 0);
    return true;
  }
  if (!mayMoveFixed || capacity > kMaxFixedData) return false;
  // The table chains through the block, so the block leaves it while it may move.
  removeHandle(block);
  auto* moved = static_cast<GlobalBlock*>(std::realloc(block, sizeof(GlobalBlock) + capacity));
  if (!moved) {
    addHandle(block);
    return false;
  }
  moved->data = reinterpret_cast<BYTE*>(moved + 1);
  moved->capacity = capacity;
  adviseLargePages(moved->data, capacity);
  addHandle(moved);
  block = moved;
  return true;
}

}  // namespace qern::platform

using qern::platform::blockOf;
using qern::platform::GlobalBlock;
using qern::platform::handleOf;
using qern::platform::isMoveable;

EXTERN_C HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if (qern::platform::fault::globalAllocFails()) return nullptr;
  GlobalBlock* block = (uFlags & GMEM_MOVEABLE) ? qern::platform::allocateMoveable(dwBytes)
                                                 : qern::platform::allocateFixed(dwBytes);
  if (!block) return nullptr;
  if (uFlags & GMEM_ZEROINIT) std::memset(block->data, 0, dwBytes);
  qern::platform::addHandle(block);
  qern::platform::fault::globalBlockMade();
  return handleOf(block);
}

// Grows in place when the capacity allows. Beyond it, a moveable block's data may move when the block
// is unlocked or GMEM_MOVEABLE is given; a fixed block moves (a new handle) only with GMEM_MOVEABLE.
// On failure the block, its handle and its data stay as they were.
EXTERN_C HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  GlobalBlock* block = blockOf(hMem);
  if (!block || qern::platform::fault::globalAllocFails()) return nullptr;
  const size_t oldSize = block->size;
  if (dwBytes > block->capacity) {
    const bool mayMove = (uFlags & GMEM_MOVEABLE) != 0 || (isMoveable(block) && block->lockCount == 0);
    if (!mayMove || !qern::platform::reserveGlobalBlock(block, dwBytes, true)) return nullptr;
  }
  if ((uFlags & GMEM_ZEROINIT) && dwBytes > oldSize) std::memset(block->data + oldSize, 0, dwBytes - oldSize);
  block->size = dwBytes;
  return handleOf(block);
}

EXTERN_C LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  GlobalBlock* block = blockOf(hMem);
  if (!block) return nullptr;
  if (isMoveable(block)) ++block->lockCount;
  return block->data;
}

// Nonzero while the block stays locked; zero once unlocked, for fixed blocks (never locked) and on error.
EXTERN_C BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  GlobalBlock* block = blockOf(hMem);
  if (!block || !isMoveable(block) || block->lockCount == 0) return FALSE;
  return --block->lockCount != 0 ? TRUE : FALSE;
}

EXTERN_C SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  GlobalBlock* block = blockOf(hMem);
  return block ? block->size : 0;
}

// NULL on success (also for a null handle); the handle itself when it is not one of ours.
EXTERN_C HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  GlobalBlock* block = blockOf(hMem);
  if (!block) return hMem;
  qern::platform::fault::globalBlockFreed();
  qern::platform::removeHandle(block);
  block->magic = 0;
  if (isMoveable(block)) qern::platform::freeData(block);
  std::free(block);
  return nullptr;
}
