// The record header as bytes: its layout from the header word, the form the component's writers
// produce, and why a header read from a stream differs from that form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/format.h"

namespace qern::tool {

using format::kDefaultSchema;

// What the header word says of the rest of the header.
struct HeaderLayout {
  bool extended = false;        // bit 10 with bits 9-0 clear: a type word follows
  bool schemaWord = false;      // bit 13
  bool countedStrings = false;  // bit 12
  bool bit11 = false;
  unsigned lengthSize = 0;  // 0, 1, 2 or 4 bytes
  unsigned headerLength = 2;
};

HeaderLayout headerLayout(uint16_t word);

// The header the writers give a record of this type, schema and body length.
std::vector<uint8_t> writerHeader(uint16_t type, uint16_t schema, uint32_t bodyLength);

// Why a header cannot come out of the writers: one identifier per reason (see reasonText), none when
// the header is exactly the writers' own.
std::vector<std::string> headerDifferences(const std::vector<uint8_t>& header, uint16_t type, uint16_t schema,
                                           uint32_t bodyLength);

// A sentence for a reason identifier.
std::string reasonText(const std::string& reason);

// The header word's flags worth showing: "counted", "bit11", "ext".
std::vector<std::string> headerFlags(const HeaderLayout& layout);

}  // namespace qern::tool
