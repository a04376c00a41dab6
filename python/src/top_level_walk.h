// TopLevelWalk, a Reader's top-level records in segments read in place, and RecordIterator over them or a body.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "cursor.h"
#include "records.h"

// Keeps a rare or separate path out of the top-level walk's step, which would otherwise carry its
// registers and stack frame; the step of a children walk is one function of its own, all inlined.
#if defined(__GNUC__) || defined(__clang__)
#define QERN_WALK_OUT_OF_LINE __attribute__((noinline))
#define QERN_CHILD_STEP __attribute__((noinline, flatten))
#elif defined(_MSC_VER)
#define QERN_WALK_OUT_OF_LINE __declspec(noinline)
#define QERN_CHILD_STEP __declspec(noinline)
#else
#define QERN_WALK_OUT_OF_LINE
#define QERN_CHILD_STEP
#endif

namespace qern::python {

// Each segment is one reader of the host layer over part of the data. Mostly a copy of 1 MiB in
// the component's own memory stream, which the component reads in place with no call through a
// stream; a record too long for that gets a segment that borrows the data from it to the end.
// Every record handed out lies wholly inside its segment with at least a byte after it (or ends the
// data), so its cursor reads and fails exactly as over the whole data: a value that runs past the
// body is kPastBody, not the segment's end.
class TopLevelWalk {
 public:
  explicit TopLevelWalk(std::shared_ptr<Source> source);

  // Constructs the next record at `into` (storage for a Record) and returns true, or returns false
  // after the last. Inline for the common case: a record that ends inside its segment.
  bool next(void* into) {
    auto hold = source_->use();
    source_->checkOpen();
    qern::Result<std::optional<qern::Record>> found = reader_->tryNext();
    if (found && *found) [[likely]] {
      const uint64_t end = segment_->base + (*found)->end();
      if (end < segmentEnd_) [[likely]] {
        ::new (into) Record(segment_, **found);
        next_ = end;
        return true;
      }
    }
    return settle(into, std::move(found));
  }

 private:
  // The rest of next() from the result of a tryNext: the end of a segment, of the data, or damage.
  QERN_WALK_OUT_OF_LINE bool settle(void* into, qern::Result<std::optional<qern::Record>> found);
  // A segment from `at`, for a record of `recordLength` bytes there (0: not known yet).
  void startSegment(uint64_t at, uint64_t recordLength);

  std::shared_ptr<Source> source_;
  WalkRef segment_;
  qern::Reader* reader_ = nullptr;  // the segment's, one load nearer each step
  uint64_t segmentEnd_ = 0;
  uint64_t next_ = 0;  // the offset of the next record
};

class RecordIterator {
 public:
  explicit RecordIterator(std::shared_ptr<Source> source) : top_(std::in_place, std::move(source)) {}
  explicit RecordIterator(std::shared_ptr<Cursor> parent) : parent_(std::move(parent)) {}

  // Constructs the next record at `into` (storage for a Record) and returns true, or returns false
  // after the last.
  bool next(void* into) {
    if (top_) [[likely]] return top_->next(into);
    return nextChild(into);
  }

 private:
  // The next record nested in the parent's body, as next() does for a cursor's children.
  QERN_CHILD_STEP bool nextChild(void* into);

  std::optional<TopLevelWalk> top_;  // held in place: the walk's step follows no pointer to it
  std::shared_ptr<Cursor> parent_;
};

}  // namespace qern::python
