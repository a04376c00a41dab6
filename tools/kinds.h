// The kinds of values a record body holds, by the names schemas and JSON documents use for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

const char* kindName(Kind kind);

// The kind of a name; "block" without a size and "raw" are accepted only with `forValues`.
std::optional<Kind> kindFromName(std::string_view name, bool forValues);

// The kind names a schema accepts, for error messages.
std::string schemaKindList();

}  // namespace qern::tool
