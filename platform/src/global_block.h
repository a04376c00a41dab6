// The bookkeeping behind a global memory handle, shared by the global memory functions and the memory stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qern_platform/memory.h"

namespace qern::platform {

// Every handle points just past its GlobalBlock. A fixed block keeps its data right there, so the
// handle is the data pointer; a moveable block's header lives alone (the handle stays put) and its
// data is a separate allocation that may move. `size` is what GlobalSize reports; `capacity` is what
// `data` can hold, so the memory stream can grow geometrically while the size stays exact.
struct alignas(std::max_align_t) GlobalBlock {
  uint32_t magic;
  uint32_t flags;
  uint32_t lockCount;
  size_t size;
  size_t capacity;
  BYTE* data;
};

inline constexpr uint32_t kGlobalBlockMagic = 0x51474D42u;

inline HGLOBAL handleOf(GlobalBlock* block) { return block + 1; }

// The block behind a handle, or null for a null handle or one that does not carry our mark.
inline GlobalBlock* blockOf(HGLOBAL handle) {
  if (!handle) return nullptr;
  GlobalBlock* block = static_cast<GlobalBlock*>(handle) - 1;
  return block->magic == kGlobalBlockMagic ? block : nullptr;
}

inline bool isMoveable(const GlobalBlock* block) { return (block->flags & GMEM_MOVEABLE) != 0; }

// Makes room for at least `capacity` bytes without changing the size. A moveable block keeps its
// handle; a fixed block is moved only when `mayMoveFixed` is set, in which case `block` is replaced
// (the old handle is gone). Returns false, block untouched, when memory is short or a move is not allowed.
bool reserveGlobalBlock(GlobalBlock*& block, size_t capacity, bool mayMoveFixed);

}  // namespace qern::platform
