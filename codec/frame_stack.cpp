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
  new (&frames_[count_]) RecordFrame(copy);
  ++count_;
  return true;
}

bool FrameStack::grow() {
  if (count_ > std::numeric_limits<LONG>::max() / 2) return false;
  const LONG grown = capacity_ == 0 ? 1 : count_ * 2;
  if (static_cast<size_t>(grown) > SIZE_MAX / sizeof(RecordFrame)) return false;
  auto* storage = static_cast<RecordFrame*>(
      ::operator new(static_cast<size_t>(grown) * sizeof(RecordFrame), std::nothrow));
  if (!storage) return false;
  // Moving hands each entry's reference over, so every frame still holds exactly one.
  for (LONG i = 0; i < count_; ++i) {
    new (&storage[i]) RecordFrame(std::move(frames_[i]));
    frames_[i].~RecordFrame();
  }
  ::operator delete(frames_);
  frames_ = storage;
  capacity_ = grown;
  return true;
}

void FrameStack::destroy() {
  for (LONG i = 0; i < count_; ++i) frames_[i].~RecordFrame();
  ::operator delete(frames_);
  frames_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

}  // namespace qern
