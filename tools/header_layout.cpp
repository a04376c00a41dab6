// Header layouts, the writers' header form and the reasons a header differs from it.
#include "header_layout.h"

namespace qern::tool {

namespace {

unsigned lengthSizeFor(uint32_t bodyLength) {
  if (bodyLength == 0) return 0;
  if (bodyLength <= 0xFF) return 1;
  if (bodyLength <= 0xFFFF) return 2;
  return 4;
}

void putWord(std::vector<uint8_t>& out, uint32_t value, unsigned size) {
  for (unsigned i = size; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Reason {
  const char* id;
  const char* text;
};

const Reason kReasons[] = {
    {"countedStrings", "declares counted strings (header bit 12), which the writers never do"},
    {"headerBit11", "sets the reserved header bit 11, which the writers never do"},
    {"typeBitsWithExtendedBit", "sets header bit 10 together with type bits, which the writers never do"},
    {"extendedFormForShortType", "uses the extended form for a type below 1024, which the writers write short"},
    {"defaultSchemaWord", "writes the default schema 0x0550 out, which the writers leave out"},
    {"wideLengthField", "uses a wider length field than its body length needs"},
    {"differs", "differs from the header the writers produce"},
};

}  // namespace

HeaderLayout headerLayout(uint16_t word) {
  HeaderLayout layout;
  layout.extended = (word & 0x0400) && !(word & 0x03FF);
  layout.schemaWord = (word & 0x2000) != 0;
  layout.countedStrings = (word & 0x1000) != 0;
  layout.bit11 = (word & 0x0800) != 0;
  static constexpr unsigned kSizes[] = {0, 1, 2, 4};
  layout.lengthSize = kSizes[word >> 14];
  layout.headerLength = 2 + (layout.extended ? 2 : 0) + (layout.schemaWord ? 2 : 0) + layout.lengthSize;
  return layout;
}

std::vector<uint8_t> writerHeader(uint16_t type, uint16_t schema, uint32_t bodyLength) {
  const bool extended = type > 1023;
  const unsigned lengthSize = lengthSizeFor(bodyLength);
  uint16_t word = extended ? 0x0400 : type;
  static constexpr uint16_t kLengthBits[] = {0x0000, 0x4000, 0x8000, 0x0000, 0xC000};
  word |= kLengthBits[lengthSize];
  if (schema != kDefaultSchema) word |= 0x2000;
  std::vector<uint8_t> out;
  putWord(out, word, 2);
  if (extended) putWord(out, type, 2);
  if (schema != kDefaultSchema) putWord(out, schema, 2);
  putWord(out, bodyLength, lengthSize);
  return out;
}

std::vector<std::string> headerDifferences(const std::vector<uint8_t>& header, uint16_t type, uint16_t schema,
                                           uint32_t bodyLength) {
  if (header == writerHeader(type, schema, bodyLength)) return {};
  std::vector<std::string> reasons;
  if (header.size() < 2) return {"differs"};
  const uint16_t word = static_cast<uint16_t>(header[0] << 8 | header[1]);
  const HeaderLayout layout = headerLayout(word);
  if (layout.countedStrings) reasons.push_back("countedStrings");
  if (layout.bit11) reasons.push_back("headerBit11");
  if ((word & 0x0400) && (word & 0x03FF)) reasons.push_back("typeBitsWithExtendedBit");
  if (layout.extended && type <= 1023) reasons.push_back("extendedFormForShortType");
  if (layout.schemaWord && schema == kDefaultSchema) reasons.push_back("defaultSchemaWord");
  if (layout.lengthSize > lengthSizeFor(bodyLength)) reasons.push_back("wideLengthField");
  if (reasons.empty()) reasons.push_back("differs");
  return reasons;
}

std::string reasonText(const std::string& reason) {
  for (const Reason& r : kReasons) {
    if (reason == r.id) return r.text;
  }
  return reason;
}

std::vector<std::string> headerFlags(const HeaderLayout& layout) {
  std::vector<std::string> flags;
  if (layout.countedStrings) flags.push_back("counted");
  if (layout.bit11) flags.push_back("bit11");
  if (layout.extended) flags.push_back("ext");
  return flags;
}

}  // namespace qern::tool
