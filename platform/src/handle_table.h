// The global memory handles this layer handed out and has not freed, found without reading the memory they point at.
#pragma once

#include "qern_platform/memory_stream_state.h"  // GlobalBlock

namespace qern::platform {

// A handle is only ever compared against the handles in the table, so a pointer that is not one of
// ours (a host's own buffer, a freed handle, the start of a mapped page) is refused unread. Safe
// from any thread. Adding never fails: when a larger table cannot be had the chains grow longer.
void addHandle(GlobalBlock* block);
void removeHandle(GlobalBlock* block);
// The live block behind `handle`, or null.
GlobalBlock* findHandle(const void* handle);

}  // namespace qern::platform
