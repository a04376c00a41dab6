// Records with the walk they came from, the walk over a run of records, and all headers as arrays.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "qern/qern.hpp"
#include "schema.h"
#include "source.h"
#include "walk.h"

namespace qern::python {

struct Record {
  Record(WalkRef from, const qern::Record& record)
      : walk(std::move(from)), handle(record), offset(walk->base + record.offset()), type(record.type()),
        schema(record.schema()), headerLength(record.headerLength()), bodyLength(record.bodyLength()) {}

  WalkRef walk;
  qern::Record handle;  // readable while it is its walk's current record
  uint64_t offset;      // of the header, in the whole data
  uint16_t type;
  uint16_t schema;
  uint32_t headerLength;
  uint32_t bodyLength;
  bool claimed = false;  // a cursor reads through `handle`; further cursors get readers of their own

  uint64_t bodyOffset() const { return offset + headerLength; }
  uint64_t end() const { return bodyOffset() + bodyLength; }
  // The body's bytes: a memoryview into the buffer, or for a file source the bytes read into memory.
  pybind11::object body();
};

// What qern.Reader and qern.open hand out.
struct Reader {
  std::shared_ptr<Source> source;
};

class Cursor;
// The top-level records of a Reader's data, or the records nested in a cursor's body (top_level_walk.h).
class RecordIterator;

// The module's CPython types for records and their iterators (pyrecord.cpp): plain objects with
// their header fields as members, so a walk pays no binding layer per record.
pybind11::object wrapRecord(Record&& record);
pybind11::object wrapIterator(RecordIterator&& iterator);
// A qern.Cursor at the start of the record's body (pycursor.cpp).
pybind11::object newCursor(Record& record);
// The Record inside a qern.Record, or TypeError.
Record& recordOf(pybind11::handle object);

// Reader.decode: the top-level records as dicts, by the tool's decoder (documents.cpp).
pybind11::list decodeRecords(Source& source, const tool::Schema* schema, bool nested);

}  // namespace qern::python
