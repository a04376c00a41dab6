// MemoryStreamState: the in-place operations on our own memory streams; on Windows there are none.
#pragma once

#include "qern/qern.h"

#if defined(_WIN32)

namespace qern {

// The platform's own memory streams are reached through their interface alone: of() recognises
// none, and the codec makes every stream call itself.
class MemoryStreamState {
 public:
  static MemoryStreamState* of(IStream*) { return nullptr; }
  const BYTE* unreadBytes(size_t* count) const {
    *count = 0;
    return nullptr;
  }
  void consume(size_t) {}
  bool positionAfter(LONGLONG, ULONGLONG*) const { return false; }
  bool bytesAfterMove(LONGLONG, size_t, ULONGLONG*, const BYTE**) const { return false; }
  bool appendInPlace(const void*, ULONG) { return false; }
  BYTE* appendRoom(size_t) { return nullptr; }
  BYTE* bytesToOverwrite(ULONGLONG, size_t) { return nullptr; }
  bool truncate(ULONGLONG) { return false; }
  bool roomAtEnd(size_t) const { return false; }
  bool reserveAppend(size_t) { return false; }
  void setPosition(ULONGLONG) {}
  ULONGLONG size() const { return 0; }
  size_t capacity() const { return 0; }
  const BYTE* bytes() const { return nullptr; }
  bool emptyForReuse(size_t) { return false; }
  BYTE* blockBytes() { return nullptr; }
  bool reserveCapacity(size_t) { return false; }
  bool takeAsData(ULONGLONG) { return false; }
  bool heldAlone() const { return false; }
};

// Whether `stream` is the memory stream `state` belongs to; no state belongs to a stream here.
inline bool isStreamOf(const IStream*, const MemoryStreamState*) { return false; }

}  // namespace qern

#else

#include "qern_platform/memory_stream_state.h"

namespace qern {

using MemoryStreamState = platform::MemoryStreamState;

// Whether `stream` is the memory stream `state` belongs to, which is the stream itself.
inline bool isStreamOf(const IStream* stream, const MemoryStreamState* state) { return stream == state; }

}  // namespace qern

#endif
