// DirectStream: the platform memory stream's direct path on POSIX; on Windows there is none.
#pragma once

#include "qern/qern.h"

#if defined(_WIN32)

namespace qern {

// The platform's own memory streams are reached through their interface alone: of() finds no
// direct path, and the codec makes every stream call itself.
class DirectStream {
 public:
  static DirectStream* of(IStream*) { return nullptr; }
  bool readWhole(void*, ULONG) { return false; }
  const BYTE* unreadBytes(size_t* count) const {
    *count = 0;
    return nullptr;
  }
  void consume(size_t) {}
  bool positionAfter(LONGLONG, ULONGLONG*) const { return false; }
  const BYTE* bytesFrom(ULONGLONG, size_t* count) const {
    *count = 0;
    return nullptr;
  }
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
};

}  // namespace qern

#else

#include "qern_platform/memory_stream_fast.h"

namespace qern {

using DirectStream = platform::MemoryStreamState;

}  // namespace qern

#endif
