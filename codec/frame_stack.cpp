// FrameStack storage: doubling growth, pop into the current frame, release on destruction.
#include "codec/frame_stack.h"

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace qern {

bool FrameStack::pushGrowing(const RecordFrame& frame) {
  // The copy comes first: frame may live in the array that is about to be freed.
  const RecordFrame copy(frame);
  if (!grow()) return false;
  new (top_) RecordFrame(copy);
  ++top_;
  return true;
}

bool FrameStack::grow() {
  const LONG count = this->count();
  if (count > std::numeric_limits<LONG>::max() / 2) return false;
  const LONG grown = end_ == frames_ ? 1 : count * 2;
  if (static_cast<size_t>(grown) > SIZE_MAX / sizeof(RecordFrame)) return false;
  auto* storage = static_cast<RecordFrame*>(
      ::operator new(static_cast<size_t>(grown) * sizeof(RecordFrame), std::nothrow));
  if (!storage) return false;
  // Moving hands each entry's reference over, so every frame still holds exactly one.
  for (LONG i = 0; i < count; ++i) {
    new (&storage[i]) RecordFrame(std::move(frames_[i]));
    frames_[i].~RecordFrame();
  }
  ::operator delete(frames_);
  frames_ = storage;
  top_ = storage + count;
  end_ = storage + grown;
  return true;
}

void FrameStack::destroy() {
  for (RecordFrame* frame = frames_; frame != top_; ++frame) frame->~RecordFrame();
  ::operator delete(frames_);
  frames_ = top_ = end_ = nullptr;
}

}  // namespace qern
