// Header layouts, the writers' header form and the reasons a header differs from it.
#include "header_layout.h"

#include "codec/coding.h"

namespace qern::tool {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t value, size_t size) {
  uint8_t bytes[format::kLargestLengthField];
  out.insert(out.end(), bytes, coding::storeN(bytes, value, size));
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
  layout.extended = format::isExtended(word);
  layout.schemaWord = format::hasSchemaWord(word);
  layout.countedStrings = format::hasCountedStrings(word);
  layout.bit11 = (word & format::kReservedBit11) != 0;
  layout.lengthSize = static_cast<unsigned>(format::lengthFieldSize(format::lengthCodeOf(word)));
  layout.headerLength = static_cast<unsigned>(format::headerLength(word));
  return layout;
}

std::vector<uint8_t> writerHeader(uint16_t type, uint16_t schema, uint32_t bodyLength) {
  const bool extended = type > format::kLargestShortType;
  const bool schemaWord = schema != kDefaultSchema;
  const size_t lengthSize = format::lengthFieldSizeFor(bodyLength);
  std::vector<uint8_t> out;
  putWord(out, format::writerWord(type, lengthSize, schemaWord), format::kWordSize);
  if (extended) putWord(out, type, format::kWordSize);
  if (schemaWord) putWord(out, schema, format::kWordSize);
  putWord(out, bodyLength, lengthSize);
  return out;
}

std::vector<std::string> headerDifferences(const std::vector<uint8_t>& header, uint16_t type, uint16_t schema,
                                           uint32_t bodyLength) {
  if (header == writerHeader(type, schema, bodyLength)) return {};
  std::vector<std::string> reasons;
  if (header.size() < 2) return {"differs"};
  const uint16_t word = coding::load16(header.data());
  const HeaderLayout layout = headerLayout(word);
  if (layout.countedStrings) reasons.push_back("countedStrings");
  if (layout.bit11) reasons.push_back("headerBit11");
  if ((word & format::kExtendedType) && (word & format::kShortTypeBits)) reasons.push_back("typeBitsWithExtendedBit");
  if (layout.extended && type <= 1023) reasons.push_back("extendedFormForShortType");
  if (layout.schemaWord && schema == kDefaultSchema) reasons.push_back("defaultSchemaWord");
  if (layout.lengthSize > format::lengthFieldSizeFor(bodyLength)) reasons.push_back("wideLengthField");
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
