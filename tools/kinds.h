// The kinds of values a record body holds, one row each: the name schemas and documents use, the size
// it takes in a body, how the component reads it, how a document's payload is checked and saved, and
// how a dump shows it. The decoder, the rebuild, schemas and JSON all go through this table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_type.h"
#include "qern/qern.hpp"

namespace qern::tool {

enum class Kind {
  Byte,
  Char,
  SChar,
  Short,
  UShort,
  Long,
  ULong,
  Double,
  Compact8_16,
  Compact16_32,
  Enum,
  Twip,
  TwipPoint,
  TwipSize,
  TwipRect,
  Block,
  String,
  Date,
  Time,
  DateTime,
  Record,
  Raw,  // bytes no description covers; in documents only, never in a schema
};

class StreamReader;
struct Value;

// How many bytes a value of the kind takes in a body.
enum class SizeRule {
  Fixed,    // `size` bytes
  Compact,  // `size` compact values, each 1 or 2 bytes (2 or 4 when `wide`) as its first byte says
  String,   // up to its terminating zero byte, or its 4-byte count in a record of counted strings
  Block,    // as many as the schema field says; the bytes stay in the data
  Record,   // a nested record's header and body
  Raw,      // the rest of the body
};

struct KindInfo {
  Kind kind;
  const char* name;
  SizeRule rule;
  uint8_t size;  // Fixed: bytes; Compact: values
  bool wide;     // Compact: the 16/32 form
  // One load through the component at the reader's position; returns the bytes it took. None for
  // Block, Record and Raw, whose bytes are read where they lie.
  uint32_t (*read)(StreamReader& reader, Value& value);
  // A document's payload checked against the kind's range into `value`; throws UsageError naming `where`.
  void (*parse)(const Json& payload, Value& value, const std::string& where);
  // The value appended to the open record through the host layer's writer for the kind.
  qern::Status (*save)(qern::OpenRecord& rec, const Value& value);
  // The payload `dump --json` writes, and the text after "=" in a text dump.
  Json (*json)(const Value& value);
  std::string (*text)(const Value& value);
};

const KindInfo& kindInfo(Kind kind);
inline const char* kindName(Kind kind) { return kindInfo(kind).name; }

// The kind of a name; "block" without a size and "raw" are accepted only with `forValues`.
std::optional<Kind> kindFromName(std::string_view name, bool forValues);

// The kind names a schema accepts, for error messages.
std::string schemaKindList();

}  // namespace qern::tool
