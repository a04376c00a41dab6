// FrameStack: the suspended parents of the record being written, innermost last.
#pragma once

#include "codec/record_frame.h"

namespace qern {

class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() { destroy(); }

  // Appends a copy of frame, doubling the capacity when full (1 from 0); false when memory is short.
  bool push(const RecordFrame& frame);
  // Moves the last entry into current and removes it; false when empty. The array never shrinks.
  bool pop(RecordFrame& current);
  // Releases every entry from the first to the last and frees the array.
  void destroy();

  RecordFrame& last() { return frames_[count_ - 1]; }
  LONG count() const { return count_; }
  LONG capacity() const { return capacity_; }

 private:
  RecordFrame* frames_ = nullptr;
  LONG count_ = 0;
  LONG capacity_ = 0;
};

}  // namespace qern
