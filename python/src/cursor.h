// Cursor: typed reads through the host layer from one record's body, never past its end.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "convert.h"
#include "failure.h"
#include "records.h"

namespace qern::python {

class Cursor {
 public:
  // Reads through the record's own handle when it is its walk's current record and no other
  // cursor has it; otherwise through a reader over just this record's bytes.
  explicit Cursor(Record& record);

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return end_ - position_; }

  // One read of the host layer at the cursor; on success the cursor moves past what it read, on
  // failure Failure carries the layer's status, the record's offset and type.
  template <class T, class Read>
  T read(Read&& run) {
    auto lock = walk_->source->use();
    ensure();
    qern::Result<T> result = run(*record_);
    sync();
    if (!result) throw Failure(std::move(result).error(), walk_->base);
    return std::move(*result);
  }

  pybind11::object string();
  pybind11::bytes block(uint64_t count);
  void skip(uint64_t count);
  // The nested record at the cursor, or nothing at the body's end; the cursor moves past it.
  std::optional<Record> nextChild();
  // The same, where the body must hold one more record.
  Record child();

 private:
  void ensure() {
    walk_->source->checkOpen();
    if (!record_->isCurrent()) [[unlikely]] rebind();
  }
  void rebind();
  void sync() {
    if (record_->isCurrent()) position_ = walk_->base + record_->end() - record_->remaining();
  }
  void readInto(BYTE* into, uint64_t count);
  [[noreturn]] void pastBody(const std::string& what, uint64_t count) const;

  WalkRef walk_;
  std::optional<qern::Record> record_;
  uint64_t recordOffset_;
  uint16_t recordType_;
  uint64_t bodyOffset_;
  uint64_t end_;
  uint64_t position_;
};


}  // namespace qern::python
