// FrameStack: the suspended parents of the record being written, innermost last.
#pragma once

#include <cstring>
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
    if (top_ == end_) return pushGrowing(frame);
    new (top_) RecordFrame(frame);
    ++top_;
    return true;
  }
  // As push, but the entry takes frame's body reference over, leaving frame without one.
  bool pushTakingBody(RecordFrame& frame) {
    if (top_ == end_ && !grow()) return false;
    // The whole frame as one block, its reference with it: the entry's stores then match the wide
    // loads popIntoBodiless makes of it, and frame lets go of the reference without a release.
    std::memcpy(static_cast<void*>(top_), static_cast<const void*>(&frame), sizeof(RecordFrame));
    (void)frame.body.detach();
    ++top_;
    return true;
  }
  // Moves the last entry into current and removes it; false when empty. The array never shrinks.
  bool pop(RecordFrame& current) {
    if (top_ == frames_) return false;
    RecordFrame& parent = top_[-1];
    // Moving hands the entry's reference to current, which lets go of its own.
    current = std::move(parent);
    --top_;
    parent.~RecordFrame();
    return true;
  }
  // As pop of a non-empty stack into a current frame that holds no body reference (a record nested
  // in place): the entry's reference moves over and nothing is released.
  void popIntoBodiless(RecordFrame& current) {
    const RecordFrame& parent = *--top_;
    // The entry is left as storage that no one releases or reads, so its copy of the reference stays.
    IStream* const body = parent.body.get();
    copyFrameState(current, parent);
    // current's reference is null by the caller's contract, so overwriting it releases nothing.
    (void)current.body.detach();
    current.body = ComRef<IStream>::adopt(body);
  }
  // Releases every entry from the first to the last and frees the array.
  void destroy();

  RecordFrame& last() { return top_[-1]; }
  // Whether the next push grows the array.
  bool full() const { return top_ == end_; }
  bool empty() const { return top_ == frames_; }
  LONG count() const { return static_cast<LONG>(top_ - frames_); }
  LONG capacity() const { return static_cast<LONG>(end_ - frames_); }

 private:
  // push when the array is full: the copy made into the grown array before the old one goes.
  bool pushGrowing(const RecordFrame& frame);
  // Doubles the capacity (1 from 0), moving the entries; false, nothing changed, when memory is short.
  bool grow();

  // The entries are frames_ up to top_; the array ends at end_.
  RecordFrame* frames_ = nullptr;
  RecordFrame* top_ = nullptr;
  RecordFrame* end_ = nullptr;
};

}  // namespace qern
