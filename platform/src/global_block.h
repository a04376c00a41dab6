// The bookkeeping behind a global memory handle, shared by the global memory functions and the memory stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qern_platform/memory.h"
#include "handle_table.h"
#include "qern_platform/memory_stream_state.h"  // GlobalBlock, which the in-place operations read too

namespace qern::platform {

inline constexpr uint32_t kGlobalBlockMagic = 0x51474D42u;

inline HGLOBAL handleOf(GlobalBlock* block) { return block + 1; }

// The block behind a handle: null for a null handle and for any pointer this layer did not hand out
// as a live handle, which is never read.
inline GlobalBlock* blockOf(HGLOBAL handle) { return findHandle(handle); }

inline bool isMoveable(const GlobalBlock* block) { return (block->flags & GMEM_MOVEABLE) != 0; }

// Makes room for at least `capacity` bytes without changing the size. A moveable block keeps its
// handle; a fixed block is moved only when `mayMoveFixed` is set, in which case `block` is replaced
// (the old handle is gone). Returns false, block untouched, when memory is short or a move is not allowed.
bool reserveGlobalBlock(GlobalBlock*& block, size_t capacity, bool mayMoveFixed);

}  // namespace qern::platform
