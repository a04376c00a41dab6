// What a walk finds: records with their headers and the values or raw bytes of their bodies, each
// with its offset and size, and the problems found on the way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

struct RecordNode;

struct Value {
  Kind kind = Kind::Raw;
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;                   // bytes it occupies; for Raw and Block the bytes stay in the data
  int64_t number = 0;                  // the integer kinds
  double real = 0;                     // Double; the DATE of Date, Time and DateTime
  std::array<int32_t, 4> twips{};      // point x y, size cx cy, rectangle left top right bottom
  std::u16string text;                 // String
  std::shared_ptr<RecordNode> record;  // Record
};

struct RecordNode {
  Header header;
  std::string name;        // from the schema
  bool described = false;  // a schema entry gave the body's values
  bool guessed = false;    // the body was taken for nested records because it parses as them
  bool truncated = false;  // the body runs past the end of the data or of its parent
  uint64_t available = 0;  // body bytes present when truncated
  std::vector<Value> values;
  std::optional<Problem> mismatch;  // where the body stops matching its description
  // Set when the typed values do not rebuild the body byte for byte: the first differing offset.
  // `values` then holds the body raw and `decoded` what was read.
  std::optional<uint64_t> rebuildDiffersAt;
  std::vector<Value> decoded;
};

}  // namespace qern::tool
