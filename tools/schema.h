// Descriptions of record bodies: which values a record of a given type (and schema) holds.
//
// A schema file is JSON:
//   {"records": [
//     {"type": 1, "name": "library", "body": ["ushort", {"name": "title", "kind": "string"},
//                                            {"repeat": ["record"]}]},
//     {"type": 2000, "schema": 1361, "body": ["ulong", "double"]}]}
// A field is a kind name, or {"kind", "name"}; "block:N" is N raw bytes; "record" is a nested record,
// described in turn by its own type; {"repeat": [fields]} as the last field repeats them until the
// body ends. {"kind", "optional": true} is a trailing value that older bodies lack: the body may end
// before it, and every field after it is optional too (or the last field's repeat). An entry
// without "schema" covers its type under every schema that has no entry of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kinds.h"

namespace qern::tool {

struct Field {
  Kind kind = Kind::Byte;
  uint32_t blockSize = 0;  // Kind::Block
  std::string name;
  std::vector<Field> repeat;  // a repeated group when not empty
  bool optional = false;      // the body may end before this value
  bool isRepeat() const { return !repeat.empty(); }
};

struct RecordDescription {
  uint16_t type = 0;
  std::optional<uint16_t> schema;
  std::string name;
  std::vector<Field> body;
};

class Schema {
 public:
  // Throws UsageError naming `source` and the place in the document.
  static Schema parse(const std::string& text, const std::string& source);
  static Schema load(const std::string& path);
  // The schema at `path`, or none for an empty path.
  static std::unique_ptr<Schema> loadIfNamed(const std::string& path);

  // The entry for exactly this type and schema, else the type's entry without a schema, else none;
  // a lookup, however many entries there are.
  const RecordDescription* find(uint16_t type, uint16_t schema) const;
  const std::vector<RecordDescription>& records() const { return records_; }

 private:
  std::vector<RecordDescription> records_;
  std::unordered_map<uint32_t, size_t> exact_;      // (type << 16 | schema) to its entry
  std::unordered_map<uint16_t, size_t> anySchema_;  // type to its entry without a schema
};

}  // namespace qern::tool
