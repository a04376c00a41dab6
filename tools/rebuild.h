// Records from their JSON form, through the component's writers (startRecord, the save operations,
// endRecord, getWriteBuf).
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
#include "qern/qern.h"

namespace qern::tool {

struct RebuildOptions {
  bool canonical = false;
  // Off when only the body matters (dump's own check that values rebuild their body).
  bool heedHeaders = true;
};

class RecordWriter {
 public:
  using Warn = std::function<void(const std::string&)>;

  RecordWriter(ISQERN3* codec, RebuildOptions options, Warn warn = {})
      : codec_(codec), options_(options), warn_(std::move(warn)) {}

  // One whole record, written into the component's current write. Throws UsageError for a malformed
  // document (`where` names the place), DataError for a record that cannot be rebuilt.
  void writeRecord(const Json& record, const std::string& where);

  // initWrite, writeRecord, getWriteBuf: the record's bytes.
  std::vector<uint8_t> recordBytes(const Json& record, const std::string& where);

 private:
  const Json& valuesToWrite(const Json& record, const std::string& where, const std::string& place,
                            std::string& valuesWhere);
  void writeValue(const Json& value, const std::string& where);

  // Records nested deeper than this are refused rather than risking the stack.
  static constexpr int kMaxDepth = 1000;
  int depth_ = 0;

  ISQERN3* codec_;
  RebuildOptions options_;
  Warn warn_;
};

// The records of a document: its "records" list, or the document itself when it is a list.
const Json& documentRecords(const Json& document);

}  // namespace qern::tool
