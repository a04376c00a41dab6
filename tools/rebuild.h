// Records from their JSON form, through the component's writers by way of the host layer's Writer.
//
// The writers produce one header form: no schema word for the default schema, the smallest length
// field, the short form up to type 1023, header bits 11 and 12 never set, terminated strings. A record
// whose "nonCanonical" list says its header is not that form cannot come out byte for byte: it is
// refused unless `canonical` asks for the writers' header. Its body stays as the document has it,
// except that a record declaring counted strings is written from its "decoded" values, whose strings
// the writers store terminated; one whose body would still hold raw bytes is refused, since strings
// among them would be read back in the other form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "json_type.h"
#include "qern/qern.hpp"

namespace qern::tool {

struct RebuildOptions {
  bool canonical = false;
  // Off when only the body matters (dump's own check that values rebuild their body).
  bool heedHeaders = true;
};

class RecordWriter {
 public:
  using Warn = std::function<void(const std::string&)>;

  // Writes with `codec`; throws ComponentError when it cannot start a write.
  RecordWriter(const qern::Object& codec, RebuildOptions options, Warn warn = {});

  // One whole record in a new write: its bytes. Throws UsageError for a malformed document (`where`
  // names the place), DataError for a record that cannot be rebuilt, ComponentError for a failed
  // or refused write.
  std::vector<uint8_t> recordBytes(const Json& record, const std::string& where);

 private:
  // The record at the end of `into`, a qern::Writer or a qern::OpenRecord.
  template <class Into>
  void writeRecord(Into& into, const Json& record, const std::string& where);
  const Json& valuesToWrite(const Json& record, const std::string& where, const std::string& place,
                            std::string& valuesWhere);
  void writeValue(qern::OpenRecord& rec, const Json& value, const std::string& where);

  // Records nested deeper than this are refused rather than risking the stack.
  static constexpr int kMaxDepth = 1000;
  int depth_ = 0;

  qern::Writer writer_;
  RebuildOptions options_;
  Warn warn_;
};

// The records of a document: its "records" list, or the document itself when it is a list.
const Json& documentRecords(const Json& document);

}  // namespace qern::tool
