// The segments of a top-level walk, and the step from one to the next where a record crosses a segment's end.
#include "top_level_walk.h"

#include <algorithm>

#include "failure.h"

namespace qern::python {

namespace {

constexpr uint64_t kSegment = 1u << 20;

}  // namespace

TopLevelWalk::TopLevelWalk(std::shared_ptr<Source> source) : source_(std::move(source)) {
  auto hold = source_->use();
  startSegment(0, 0);
}

void TopLevelWalk::startSegment(uint64_t at, uint64_t recordLength) {
  const uint64_t left = source_->size() - at;
  const bool copy = recordLength < kSegment;
  const uint64_t length = copy ? std::min(left, kSegment) : left;
  segment_ = WalkRef::make(Walk{source_, at, copy ? source_->copied(at, length) : source_->borrow(at, length)});
  reader_ = &segment_->reader;
  segmentEnd_ = at + length;
}

bool TopLevelWalk::settle(void* into, qern::Result<std::optional<qern::Record>> found) {
  for (;; found = reader_->tryNext()) {
    const bool last = segmentEnd_ == source_->size();
    // Where the segment's own end cut a header, the walk goes on in a segment from that header.
    const bool fromNext = segment_->base == next_;
    if (!found) {
      if (last || fromNext) throw Failure(std::move(found).error(), segment_->base);
      startSegment(next_, 0);
      continue;
    }
    if (!*found) {
      if (last || fromNext) return false;
      startSegment(next_, 0);
      continue;
    }
    Record record(segment_, **found);
    if (record.end() < segmentEnd_ || (last && record.end() == segmentEnd_)) {
      next_ = record.end();
      ::new (into) Record(std::move(record));
      return true;
    }
    // A body cut short by the end of the data is reported with its own record, when it is reached.
    if (last) {
      throw bodyPastTheData(record.offset, record.type, record.bodyLength, record.end() - source_->size());
    }
    startSegment(record.offset, record.end() - record.offset);
  }
}

bool RecordIterator::nextChild(void* into) {
  std::optional<Record> child = parent_->nextChild();
  if (!child) return false;
  ::new (into) Record(std::move(*child));
  return true;
}

}  // namespace qern::python
