// Test builds only: making the platform layer's Nth call of one kind fail, and counting what is still alive.
#pragma once

#include "qern_platform/types.h"

#if defined(QERN_FAULT_INJECTION)

namespace qern::platform::fault {

// The call kinds that can be made to fail. `objectNew` is consulted by the test binary's own
// operator new (tests/support), so every allocation of the component, the platform layer and the
// standard library that goes through `new` counts as one call of it.
enum class CallKind : int {
  globalAlloc,   // GlobalAlloc, GlobalReAlloc and every growth of a memory stream's block
  taskAlloc,     // CoTaskMemAlloc, CoTaskMemRealloc
  stringAlloc,   // SysAllocString, SysAllocStringLen, SysAllocStringByteLen
  streamCreate,  // CreateStreamOnHGlobal
  streamRead,    // IStream::Read of a memory stream, the reads inside its CopyTo included
  streamWrite,   // IStream::Write of a memory stream, CopyTo's writes into one included
  streamSeek,
  streamStat,
  streamCopyTo,
  streamSetSize,
  streamClone,
  objectNew,
};
inline constexpr int kCallKindCount = 12;

QERN_PLATFORM_API const char* nameOf(CallKind kind);

enum class Mode {
  onlyNth,  // the Nth call fails, every other one works
  fromNth,  // the Nth call and every later one fail
};

// Counts the calls of `kind` from 1 again and arms it. Other kinds keep their own arming.
QERN_PLATFORM_API void arm(CallKind kind, unsigned long long nth, Mode mode);
// Stops every kind from failing and clears the counts.
QERN_PLATFORM_API void disarmAll();
// Calls of `kind` since it was last armed or disarmed, failing ones included.
QERN_PLATFORM_API unsigned long long callCount(CallKind kind);
// Calls of `kind` that were made to fail since it was last armed or disarmed.
QERN_PLATFORM_API unsigned long long injectedCount(CallKind kind);

// Counts one call of `kind` and answers whether it is to fail. The layer's fault points and the test
// binary's operator new are its only callers. Never allocates.
QERN_PLATFORM_API bool shouldFail(CallKind kind) noexcept;

// For operations that stand for calls of the layer without making them (the component's in-place
// reads of its own memory streams): whether none of the next `count` calls of `kind` is to fail,
// counting nothing; and the count of `count` such calls that passed.
QERN_PLATFORM_API bool nextCallsPass(CallKind kind, unsigned long long count) noexcept;
QERN_PLATFORM_API void countPassingCalls(CallKind kind, unsigned long long count) noexcept;

// Objects of the layer alive right now, so a test can tell that an operation under faults gave back
// everything it took.
struct LiveCounts {
  long long globalBlocks = 0;
  long long memoryStreams = 0;
  long long strings = 0;
  long long taskBlocks = 0;
  bool operator==(const LiveCounts&) const = default;
};
QERN_PLATFORM_API LiveCounts liveCounts();

enum class LiveKind { globalBlock, memoryStream, string, taskBlock };
// Called where the layer creates (+1) or destroys (-1) one of its objects.
QERN_PLATFORM_API void noteLive(LiveKind kind, int change) noexcept;

}  // namespace qern::platform::fault

#endif  // QERN_FAULT_INJECTION
