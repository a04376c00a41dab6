// FrameStack: the suspended parents of the record being written, innermost last.
#pragma once

#include <new>
#include <utility>

#include "codec/record_frame.h"

namespace qern {

class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() { destroy(); }

  // Appends a copy of frame, doubling the capacity when full (1 from 0); false when memory is short.
  bool push(const RecordFrame& frame) {
    if (count_ == capacity_) return pushGrowing(frame);
    new (&frames_[count_]) RecordFrame(frame);
    ++count_;
    return true;
  }
  // As push, but the entry takes frame's body reference over, leaving frame without one.
  bool pushTakingBody(RecordFrame& frame) {
    if (count_ == capacity_ && !grow()) return false;
    new (&frames_[count_]) RecordFrame(std::move(frame));
    ++count_;
    return true;
  }
  // Moves the last entry into current and removes it; false when empty. The array never shrinks.
  bool pop(RecordFrame& current) {
    if (count_ == 0) return false;
    RecordFrame& parent = frames_[count_ - 1];
    // Moving hands the entry's reference to current, which lets go of its own.
    current = std::move(parent);
    --count_;
    parent.~RecordFrame();
    return true;
  }
  // As pop of a non-empty stack into a current frame that holds no body reference (a record nested
  // in place): the entry's reference moves over and nothing is released. Copies every field of
  // RecordFrame by name.
  void popIntoBodiless(RecordFrame& current) {
    RecordFrame& parent = frames_[--count_];
    IStream* const body = parent.body.detach();
    // Null by the caller's contract; cleared here so that taking `body` below releases nothing.
    (void)current.body.detach();
    current.recordType = parent.recordType;
    current.schema = parent.schema;
    current.open = parent.open;
    current.inTree = parent.inTree;
    current.inParent = parent.inParent;
    current.gapIndex = parent.gapIndex;
    current.headerAt = parent.headerAt;
    current.gapBytes = parent.gapBytes;
    current.body = ComRef<IStream>::adopt(body);
    // The entry is left as storage: with its reference gone it has nothing to release.
  }
  // Releases every entry from the first to the last and frees the array.
  void destroy();

  RecordFrame& last() { return frames_[count_ - 1]; }
  // Whether the next push grows the array.
  bool full() const { return count_ == capacity_; }
  LONG count() const { return count_; }
  LONG capacity() const { return capacity_; }

 private:
  // push when the array is full: the copy made into the grown array before the old one goes.
  bool pushGrowing(const RecordFrame& frame);
  // Doubles the capacity (1 from 0), moving the entries; false, nothing changed, when memory is short.
  bool grow();

  RecordFrame* frames_ = nullptr;
  LONG count_ = 0;
  LONG capacity_ = 0;
};

}  // namespace qern
