// GapList: the header room left unused inside the body of the outermost record being written.
#pragma once

#include <cstddef>

#include "qern/qern.h"

namespace qern {

// Records nested in place keep room for the longest header ahead of their bytes; a closed one uses
// the end of that room, and the rest is a gap that the outermost record's emission skips. Entries
// are made as records open, so they lie in the order of their offsets.
class GapList {
 public:
  struct Gap {
    ULONGLONG at;    // offset in the body stream
    ULONG length;    // 0 while the record is open
  };

  GapList() = default;
  GapList(const GapList&) = delete;
  GapList& operator=(const GapList&) = delete;
  ~GapList();

  // Appends an empty gap at `at`; false, nothing changed, when memory is short.
  bool append(ULONGLONG at) {
    if (count_ == capacity_ && !grow()) return false;
    gaps_[count_++] = {at, 0};
    return true;
  }
  Gap& operator[](size_t index) { return gaps_[index]; }
  const Gap& operator[](size_t index) const { return gaps_[index]; }
  size_t count() const { return count_; }
  // Whether the next append grows the storage.
  bool full() const { return count_ == capacity_; }
  // Forgets the entries from `count` on; keeps the storage.
  void truncate(size_t count) {
    if (count < count_) count_ = count;
  }

 private:
  // Doubles the storage (16 entries from none); false when memory is short.
  bool grow();

  Gap* gaps_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qern
