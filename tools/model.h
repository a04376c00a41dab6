// What a walk finds: record headers, the values or raw bytes of their bodies, each with its offset
// and size, and the problems found on the way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "header_layout.h"
#include "kinds.h"

namespace qern::tool {

// Where the data stops making sense, and why.
struct Problem {
  Problem() = default;
  Problem(uint64_t at, std::string text, bool isDamage) : offset(at), message(std::move(text)), damage(isDamage) {}

  uint64_t offset = 0;
  std::string message;
  bool damage = false;  // a header or body that runs past the end of the data or of its parent
  std::string context;  // the record it was found in, for reports that stand on their own
};

struct Header {
  uint64_t offset = 0;
  uint16_t type = 0;
  uint16_t schema = kDefaultSchema;
  uint32_t headerLength = 0;
  uint32_t bodyLength = 0;
  std::vector<uint8_t> bytes;  // the header as it stands in the data
  HeaderLayout layout;
  std::vector<std::string> differences;  // why the writers could not produce it (header_layout.h)

  uint64_t bodyOffset() const { return offset + headerLength; }
  uint64_t end() const { return bodyOffset() + bodyLength; }
};

// One value of a body. Raw runs and blocks read from data keep their bytes there (offset and size);
// from a document they carry them in `bytes`.
struct Value {
  Kind kind = Kind::Raw;
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;               // bytes it occupies in the data
  int64_t number = 0;              // the integer kinds
  double real = 0;                 // Double; the DATE of Date, Time and DateTime
  std::array<int32_t, 4> twips{};  // point x y, size cx cy, rectangle left top right bottom
  std::u16string text;             // String
  std::vector<uint8_t> bytes;      // Block and Raw from a document
};

// A record as the walk meets it: what is known before its body is read, and at its end whether the
// body matched its description.
struct RecordInfo {
  Header header;
  std::string name;                 // from the schema
  std::string fieldName;            // the name its parent's description gives the nested record
  bool described = false;           // a schema entry gives the body's values
  bool guessed = false;             // the body is taken for nested records because it parses as them
  bool truncated = false;           // the body runs past the end of the data
  uint64_t available = 0;           // body bytes present when truncated
  std::optional<Problem> mismatch;  // where the body stops matching its description, once known
};

// A value covering `size` raw bytes at `offset`.
Value rawValue(uint64_t offset, uint64_t size);

}  // namespace qern::tool
