// Cursor: typed reads through the component from one record's body, never past its end.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "convert.h"
#include "failure.h"
#include "records.h"

namespace qern::python {

class Cursor {
 public:
  explicit Cursor(const Record& record)
      : session_(record.session),
        recordOffset_(record.header.offset),
        recordType_(record.header.type),
        position_(record.header.bodyOffset()),
        end_(record.header.end()) {}

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return end_ - position_; }

  // Runs one load at the cursor; on success the cursor moves past what it read, on failure it
  // stays and Failure names the load, the offset and the record type.
  template <class Load>
  void load(const char* what, Load&& run) {
    auto lock = session_->use();
    session_->bind(recordOffset_, position_, end_);
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    const HRESULT status = run(session_->codec(), &atEnd);
    // A load the component completes from the bytes it found (a string without its zero byte) still
    // wanted the bytes past the body.
    checkLoad(status, atEnd || session_->stream().clipped() ? VARIANT_TRUE : VARIANT_FALSE, what, position_,
              recordType_);
    position_ = session_->stream().position();
  }

  template <class T, class Method>
  T scalar(const char* what, Method method) {
    T value{};
    load(what, [&](ISQERN3* codec, VARIANT_BOOL* atEnd) { return (codec->*method)(&value, atEnd); });
    return value;
  }

  pybind11::object string();
  pybind11::bytes block(uint64_t count);
  void skip(uint64_t count);
  pybind11::object calendar(Calendar kind);
  pybind11::tuple twipPair(bool size);
  pybind11::tuple twipRect();
  Record record();

 private:
  std::shared_ptr<Session> session_;
  uint64_t recordOffset_;
  uint16_t recordType_;
  uint64_t position_;
  uint64_t end_;
};


}  // namespace qern::python
