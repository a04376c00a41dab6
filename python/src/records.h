// Records as a Python program sees them: one header with the session it was read from, the walk over
// a run of records, and every top-level header at once as arrays.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "schema.h"
#include "session.h"

namespace qern::python {

struct Record {
  std::shared_ptr<Session> session;
  Header header;

  // The body's bytes: a memoryview into the buffer, or for a file source the bytes read into memory.
  pybind11::object body() const;
};

// What qern.Reader and qern.open hand out.
struct Reader {
  std::shared_ptr<Session> session;
};

// The records one after another from `position` to `limit`, each found by the lengths before it.
class RecordIterator {
 public:
  RecordIterator(std::shared_ptr<Session> session, uint64_t position, uint64_t limit,
                 std::optional<uint16_t> parentType)
      : session_(std::move(session)), position_(position), limit_(limit), parentType_(parentType) {}

  Record next();

 private:
  std::shared_ptr<Session> session_;
  uint64_t position_;
  uint64_t limit_;
  std::optional<uint16_t> parentType_;
};

// The header fields of every top-level record, as array.array columns.
struct Headers {
  pybind11::object type, schema, offset, headerLength, bodyLength;
  size_t count = 0;
};
Headers readHeaders(Session& session);

// Reader.decode: the top-level records as dicts, by the tool's decoder (documents.cpp).
pybind11::list decodeRecords(Session& session, const tool::Schema* schema, bool nested);


}  // namespace qern::python
