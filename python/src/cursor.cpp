// The cursor's binding to a reader of the host layer, and its reads of blocks, text and nested records.
#include "cursor.h"

#include <vector>


namespace py = pybind11;

namespace qern::python {

namespace {

// Blocks larger than this are read with the interpreter free for other threads.
constexpr uint64_t kLargeBlock = 1u << 20;
// loadBlock takes a 32-bit size; larger blocks are read in parts of this size.
constexpr uint64_t kChunk = 1u << 30;

}  // namespace

Cursor::Cursor(Record& record)
    : walk_(record.walk),
      recordOffset_(record.offset),
      recordType_(record.type),
      bodyOffset_(record.bodyOffset()),
      end_(record.end()),
      position_(record.bodyOffset()) {
  auto lock = walk_->source->use();
  walk_->source->checkOpen();
  if (!record.claimed && record.handle.isCurrent() && record.handle.remaining() == record.bodyLength) {
    record.claimed = true;
    record_.emplace(record.handle);
  } else {
    rebind();
  }
}

// A reader from this record to the end of the data (so text running past the body is seen to, as
// in the whole walk), moved on to the cursor's position.
void Cursor::rebind() {
  Source& source = *walk_->source;
  Walk walk{walk_->source, recordOffset_, source.borrow(recordOffset_, source.size() - recordOffset_)};
  WalkRef fresh = WalkRef::make(std::move(walk));
  qern::Result<std::optional<qern::Record>> first = fresh->reader.tryNext();
  if (!first) throw Failure(std::move(first).error(), recordOffset_);
  if (!*first) throw Failure("the record is gone from its data", qern::kTruncated, recordOffset_, recordType_);
  walk_ = std::move(fresh);
  record_.emplace(**first);
  const uint64_t target = position_;
  position_ = bodyOffset_;
  std::vector<BYTE> skipped(static_cast<size_t>(std::min<uint64_t>(target - bodyOffset_, 1u << 16)));
  while (position_ < target) {
    const uint64_t step = std::min<uint64_t>(target - position_, skipped.size());
    readInto(skipped.data(), step);
  }
}

void Cursor::readInto(BYTE* into, uint64_t count) {
  for (uint64_t done = 0; done < count;) {
    const uint64_t step = std::min(count - done, kChunk);
    const std::span<std::byte> out(reinterpret_cast<std::byte*>(into + done), static_cast<size_t>(step));
    qern::Status status = [&] {
      if (step < kLargeBlock) return record_->tryBlockInto(out);
      py::gil_scoped_release free;
      return record_->tryBlockInto(out);
    }();
    sync();
    if (!status) throw Failure(std::move(status).error(), walk_->base);
    done += step;
  }
}

void Cursor::pastBody(const std::string& what, uint64_t count) const {
  throw Failure(what + " of " + std::to_string(count) + " bytes would pass the end of the body (" +
                    std::to_string(remaining()) + " left)",
                qern::kPastBody, recordOffset_, recordType_);
}

py::object Cursor::string() {
  qern::Bstr text = read<qern::Bstr>([](qern::Record& r) { return r.tryBstr(); });
  const std::u16string_view units = text.view();
  return pythonString(units.data(), units.size());
}

py::bytes Cursor::block(uint64_t count) {
  if (count > remaining()) pastBody("a block", count);
  py::bytes bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count)));
  if (!bytes) throw py::error_already_set();
  auto lock = walk_->source->use();
  ensure();
  readInto(reinterpret_cast<BYTE*>(PyBytes_AS_STRING(bytes.ptr())), count);
  return bytes;
}

void Cursor::skip(uint64_t count) {
  if (count > remaining()) pastBody("skipping", count);
  auto lock = walk_->source->use();
  ensure();
  std::vector<BYTE> skipped(static_cast<size_t>(std::min<uint64_t>(count, 1u << 16)));
  for (uint64_t done = 0; done < count;) {
    const uint64_t step = std::min<uint64_t>(count - done, skipped.size());
    readInto(skipped.data(), step);
    done += step;
  }
}

std::optional<Record> Cursor::nextChild() {
  auto lock = walk_->source->use();
  ensure();
  qern::Result<std::optional<qern::Record>> child = record_->tryNextChild();
  if (!child) {
    sync();
    throw Failure(std::move(child).error(), walk_->base);
  }
  if (!*child) return std::nullopt;
  Record found(walk_, **child);
  position_ = found.end();
  return found;
}

Record Cursor::child() {
  std::optional<Record> found = nextChild();
  if (!found) throw Failure("no nested record: the body has no bytes left", qern::kPastBody, recordOffset_, recordType_);
  return std::move(*found);
}

}  // namespace qern::python
