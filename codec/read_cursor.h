// ReadCursor: the main stream's bytes for reading in place, bound once whenever the main stream is bound.
#pragma once

#include <cstddef>
#include <cstring>

#include "codec/memory_stream_state.h"

#if defined(QERN_FAULT_INJECTION) && !defined(_WIN32)
#include "qern_platform/fault_injection.h"
#endif

namespace qern {

// Bound to the in-place state of the main stream when that is one of the platform's own memory
// streams, and to nothing for any other stream (or none): then bound() is false and the caller takes
// the interface path, its one fallback. The position and the block are the stream's own, read afresh
// by every operation, so a host that shares the stream and moves it between calls is seen.
//
// Each in-place operation stands for stream calls it does not make. The fault-injection switch counts
// them through passes(), which declines an operation (nothing counted) when one of them is to fail:
// the interface path then makes the calls and meets the failure where it would have without the
// in-place path, while every call that succeeds keeps running in place.
class ReadCursor {
 public:
  void bind(IStream* stream) { state_ = MemoryStreamState::of(stream); }
  bool bound() const { return state_ != nullptr; }

  // The bytes from the position to the end of the data; none at or past the end. Valid until the
  // next operation on the stream.
  const BYTE* peek(size_t* count) const { return state_->unreadBytes(count); }
  // Moves past `count` of the bytes peek showed.
  void consume(size_t count) { state_->consume(count); }

  // Where a Seek by `skip` from the position would put it, without moving it; false for an unbound
  // cursor or a target the stream refuses.
  bool positionAfter(LONGLONG skip, ULONGLONG* target) const { return state_ && state_->positionAfter(skip, target); }
  // Whether at least `want` bytes lie where a Seek by `skip`, forward, would put the position: if so
  // `*target` is that position and `*bytes` the data there. False for an unbound cursor, a skip back
  // and every other case.
  bool peekAfterSkip(LONGLONG skip, size_t want, ULONGLONG* target, const BYTE** bytes) const {
    return state_ && state_->bytesAfterMove(skip, want, target, bytes);
  }
  void setPosition(ULONGLONG position) { state_->setPosition(position); }

  // A value of `sizeof *value` bytes copied whole from the position, which moves past it; false,
  // nothing changed, when the data ends before the value does or its Read is to fail.
  template <class T>
  bool readFixed(T* value) {
    size_t available = 0;
    const BYTE* bytes = peek(&available);
    if (available < sizeof(T) || !passes(0, 1)) return false;
    std::memcpy(value, bytes, sizeof(T));
    consume(sizeof(T));
    return true;
  }

  // Whether an in-place operation standing for `seeks` Seek and `reads` Read calls may go on; under
  // the fault-injection switch it counts them when none is to fail. Always true otherwise.
  static bool passes(unsigned seeks, unsigned reads) {
#if defined(QERN_FAULT_INJECTION) && !defined(_WIN32)
    using platform::fault::CallKind;
    if (!platform::fault::nextCallsPass(CallKind::streamSeek, seeks) ||
        !platform::fault::nextCallsPass(CallKind::streamRead, reads)) {
      return false;
    }
    platform::fault::countPassingCalls(CallKind::streamSeek, seeks);
    platform::fault::countPassingCalls(CallKind::streamRead, reads);
#else
    (void)seeks;
    (void)reads;
#endif
    return true;
  }

 private:
  MemoryStreamState* state_ = nullptr;
};

}  // namespace qern
