// Reading headers and bodies: every value is checked to fit its body before the component loads it.
#include "decoder.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "text.h"

namespace qern::tool {

namespace {

constexpr uint64_t kLongestHeader = 10;
constexpr uint64_t kScanChunk = 4096;

std::string count(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

std::string fieldLabel(const Field& field) {
  std::string label = field.kind == Kind::Block ? "block:" + std::to_string(field.blockSize) : kindName(field.kind);
  if (!field.name.empty()) label += " \"" + field.name + "\"";
  return label;
}

uint32_t fixedSize(Kind kind) {
  switch (kind) {
    case Kind::Byte:
    case Kind::Char:
    case Kind::SChar:
      return 1;
    case Kind::Short:
    case Kind::UShort:
      return 2;
    case Kind::Long:
    case Kind::ULong:
    case Kind::Date:
    case Kind::Time:
      return 4;
    case Kind::Double:
    case Kind::DateTime:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

Value rawValue(uint64_t offset, uint64_t size) {
  Value value;
  value.kind = Kind::Raw;
  value.offset = offset;
  value.size = size;
  return value;
}

HeaderOutcome Decoder::readHeader(uint64_t offset, uint64_t limit, bool nested, Header& header, Problem& problem) {
  const uint64_t available = limit - offset;
  if (available == 0) return HeaderOutcome::End;
  const char* where = nested ? "in its parent" : "in the data";
  std::vector<uint8_t> bytes = reader_.bytesAt(offset, std::min(available, kLongestHeader));
  if (bytes.size() < 2) {
    problem = {offset, "a record header needs at least 2 bytes; only 1 is left " + std::string(where), true};
    return HeaderOutcome::Truncated;
  }
  const uint16_t word = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  const HeaderLayout layout = headerLayout(word);
  if (layout.headerLength > available) {
    problem = {offset,
               "the record header needs " + count(layout.headerLength, "byte") + "; only " + std::to_string(available) +
                   " " + (available == 1 ? "is" : "are") + " left " + where,
               true};
    return HeaderOutcome::Truncated;
  }

  reader_.moveTo(offset);
  const QERNHeaderDataTag tag = reader_.decodeHeader(nested, layout.countedStrings);
  if (tag.headerLength != layout.headerLength) {
    throw ComponentError("the component read the header at offset " + std::to_string(offset) + " as " +
                             count(tag.headerLength, "byte") + " where its header word gives " +
                             count(layout.headerLength, "byte"),
                         E_UNEXPECTED);
  }
  header.offset = offset;
  header.type = tag.recordType;
  header.schema = tag.schema;
  header.headerLength = tag.headerLength;
  header.bodyLength = tag.byteValueLength;
  bytes.resize(tag.headerLength);
  header.bytes = std::move(bytes);
  header.layout = layout;
  header.differences = headerDifferences(header.bytes, header.type, header.schema, header.bodyLength);
  return HeaderOutcome::Read;
}

void Decoder::decodeBody(RecordNode& node, uint64_t limit, int depth) {
  const Header& header = node.header;
  if (header.end() > limit) {
    node.truncated = true;
    node.available = limit > header.bodyOffset() ? limit - header.bodyOffset() : 0;
    if (node.available) node.values.push_back(rawValue(header.bodyOffset(), node.available));
    return;
  }
  const RecordDescription* description = options_.schema ? options_.schema->find(header.type, header.schema) : nullptr;
  if (description) {
    decodeDescribed(node, *description, depth);
  } else if (options_.guessNested && depth + 1 < kMaxDepth && header.bodyLength > 0 &&
             header.bodyLength <= kLargestGuess && bodyParsesAsRecords(header.bodyOffset(), header.end())) {
    decodeGuessed(node, depth);
  } else if (header.bodyLength > 0) {
    node.values.push_back(rawValue(header.bodyOffset(), header.bodyLength));
  }
}

void Decoder::decodeDescribed(RecordNode& node, const RecordDescription& description, int depth) {
  node.described = true;
  node.name = description.name;
  const uint64_t end = node.header.end();
  uint64_t cursor = node.header.bodyOffset();
  Problem problem;
  bool matching = true;
  for (const Field& field : description.body) {
    if (field.isRepeat()) {
      while (matching && cursor < end) {
        for (const Field& member : field.repeat) {
          if (!decodeField(node, member, cursor, depth, problem)) {
            matching = false;
            break;
          }
        }
      }
    } else if (field.optional && cursor >= end) {
      continue;  // an older body, without its trailing values
    } else {
      matching = decodeField(node, field, cursor, depth, problem);
    }
    if (!matching) break;
  }
  if (matching && cursor < end) {
    problem = {cursor, count(end - cursor, "byte") + " left after the values its description names", false};
    matching = false;
  }
  if (!matching) {
    problem.context = "in record " + std::to_string(node.header.type) +
                      (description.name.empty() ? "" : " " + description.name) + " at offset " +
                      std::to_string(node.header.offset);
    node.mismatch = problem;
    if (end > problem.offset) node.values.push_back(rawValue(problem.offset, end - problem.offset));
  }
}

bool Decoder::decodeField(RecordNode& node, const Field& field, uint64_t& cursor, int depth, Problem& problem) {
  const uint64_t end = node.header.end();
  const uint64_t left = end - cursor;
  const auto tooShort = [&](uint64_t needed) {
    problem = {cursor,
               fieldLabel(field) + " needs " + count(needed, "byte") + "; only " + std::to_string(left) +
                   (left == 1 ? " is" : " are") + " left in the body",
               false};
    return false;
  };

  Value value;
  value.kind = field.kind;
  value.name = field.name;
  value.offset = cursor;
  uint64_t expected = fixedSize(field.kind);
  ISQERN3* codec = reader_.codec();

  switch (field.kind) {
    case Kind::Compact8_16:
    case Kind::Enum:
    case Kind::Compact16_32:
    case Kind::Twip:
    case Kind::TwipPoint:
    case Kind::TwipSize:
    case Kind::TwipRect: {
      const bool wide = field.kind != Kind::Compact8_16 && field.kind != Kind::Enum;
      const int values = field.kind == Kind::TwipRect                                      ? 4
                         : (field.kind == Kind::TwipPoint || field.kind == Kind::TwipSize) ? 2
                                                                                           : 1;
      if (!readCompactSizes(cursor, end, values, wide, expected)) {
        problem = {cursor, fieldLabel(field) + " runs past the end of the body", false};
        return false;
      }
      break;
    }
    case Kind::Block:
      expected = field.blockSize;
      break;
    case Kind::String: {
      std::string why;
      if (!measureString(node, cursor, end, expected, why)) {
        problem = {cursor, fieldLabel(field) + ": " + why, false};
        return false;
      }
      break;
    }
    case Kind::Record:
      if (left < 2) return tooShort(2);
      if (!readNested(cursor, end, depth, value, problem)) return false;
      cursor += value.size;
      node.values.push_back(std::move(value));
      return true;
    default:
      break;
  }
  if (expected > left) return tooShort(expected);

  if (field.kind == Kind::String) {
    // The component reads strings in the form of the last header it decoded, which after a nested
    // record is the nested one's; decoding this record's header again restores its own.
    const bool counted = node.header.layout.countedStrings;
    if (reader_.componentCountedStrings() != counted) {
      reader_.moveTo(node.header.offset);
      reader_.decodeHeader(true, counted);
    }
  }
  reader_.moveTo(cursor);
  uint64_t consumed = 0;
  switch (field.kind) {
    case Kind::Byte:
    case Kind::Char: {
      BYTE v = 0;
      consumed = reader_.consume(field.kind == Kind::Byte ? "loadByte" : "loadChar", [&](VARIANT_BOOL* e) {
        return field.kind == Kind::Byte ? codec->loadByte(&v, e) : codec->loadChar(&v, e);
      });
      value.number = v;
      break;
    }
    case Kind::SChar: {
      CHAR v = 0;
      consumed = reader_.consume("loadSChar", [&](VARIANT_BOOL* e) { return codec->loadSChar(&v, e); });
      value.number = static_cast<signed char>(v);
      break;
    }
    case Kind::Short: {
      SHORT v = 0;
      consumed = reader_.consume("loadShort", [&](VARIANT_BOOL* e) { return codec->loadShort(&v, e); });
      value.number = v;
      break;
    }
    case Kind::UShort: {
      USHORT v = 0;
      consumed = reader_.consume("loadUShort", [&](VARIANT_BOOL* e) { return codec->loadUShort(&v, e); });
      value.number = v;
      break;
    }
    case Kind::Long: {
      LONG v = 0;
      consumed = reader_.consume("loadLong", [&](VARIANT_BOOL* e) { return codec->loadLong(&v, e); });
      value.number = v;
      break;
    }
    case Kind::ULong: {
      ULONG v = 0;
      consumed = reader_.consume("loadULong", [&](VARIANT_BOOL* e) { return codec->loadULong(&v, e); });
      value.number = v;
      break;
    }
    case Kind::Double: {
      DOUBLE v = 0;
      consumed = reader_.consume("loadDouble", [&](VARIANT_BOOL* e) { return codec->loadDouble(&v, e); });
      value.real = v;
      break;
    }
    case Kind::Compact8_16: {
      USHORT v = 0;
      consumed = reader_.consume("load8_16", [&](VARIANT_BOOL* e) { return codec->load8_16(&v, e); });
      value.number = v;
      break;
    }
    case Kind::Enum: {
      INT v = 0;
      consumed = reader_.consume("loadEnum", [&](VARIANT_BOOL* e) { return codec->loadEnum(&v, e); });
      value.number = v;
      break;
    }
    case Kind::Compact16_32: {
      ULONG v = 0;
      consumed = reader_.consume("load16_32", [&](VARIANT_BOOL* e) { return codec->load16_32(&v, e); });
      value.number = v;
      break;
    }
    case Kind::Twip: {
      LONG v = 0;
      consumed = reader_.consume("loadTwip", [&](VARIANT_BOOL* e) { return codec->loadTwip(&v, e); });
      value.number = v;
      break;
    }
    case Kind::TwipPoint:
    case Kind::TwipSize: {
      LONG a = 0, b = 0;
      const bool point = field.kind == Kind::TwipPoint;
      consumed = reader_.consume(point ? "loadTwipPoint" : "loadTwipSize", [&](VARIANT_BOOL* e) {
        return point ? codec->loadTwipPoint(&a, &b, e) : codec->loadTwipSize(&a, &b, e);
      });
      value.twips = {a, b, 0, 0};
      break;
    }
    case Kind::TwipRect: {
      LONG top = 0, bottom = 0, leftEdge = 0, right = 0;
      consumed = reader_.consume(
          "loadTwipRect", [&](VARIANT_BOOL* e) { return codec->loadTwipRect(&top, &bottom, &leftEdge, &right, e); });
      value.twips = {leftEdge, top, right, bottom};
      break;
    }
    case Kind::Block:
      // The bytes stay in the data; printing reads them with loadBlock.
      consumed = expected;
      break;
    case Kind::String: {
      OwnedBstr text;
      consumed = reader_.consume("loadBSTR", [&](VARIANT_BOOL* e) { return codec->loadBSTR(text.put(), e); });
      value.text = text.text();
      break;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: {
      DATE v = 0;
      const char* name = field.kind == Kind::Date ? "loadDate" : field.kind == Kind::Time ? "loadTime" : "loadDateTime";
      consumed = reader_.consume(name, [&](VARIANT_BOOL* e) {
        return field.kind == Kind::Date   ? codec->loadDate(&v, e)
               : field.kind == Kind::Time ? codec->loadTime(&v, e)
                                          : codec->loadDateTime(&v, e);
      });
      value.real = v;
      break;
    }
    case Kind::Record:
    case Kind::Raw:
      break;
  }
  if (consumed != expected) {
    throw ComponentError("reading " + fieldLabel(field) + " at offset " + std::to_string(cursor) +
                             ": the component took " + count(consumed, "byte") + " where the data holds " +
                             count(expected, "byte"),
                         E_UNEXPECTED);
  }
  value.size = expected;
  cursor += expected;
  node.values.push_back(std::move(value));
  return true;
}

// The bytes of `count` compact values at `cursor`: each is 1 or 2 bytes (8/16 form) or 2 or 4 (16/32
// form, `wide`), as the top bit of its first byte says. False when they do not fit before `end`.
bool Decoder::readCompactSizes(uint64_t cursor, uint64_t end, int count, bool wide, uint64_t& total) {
  total = 0;
  const uint64_t shortSize = wide ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    if (end - cursor - total < shortSize) return false;
    const uint8_t first = reader_.bytesAt(cursor + total, 1)[0];
    const uint64_t size = (first & 0x80) ? shortSize * 2 : shortSize;
    if (end - cursor - total < size) return false;
    total += size;
  }
  return true;
}

bool Decoder::measureString(const RecordNode& node, uint64_t cursor, uint64_t end, uint64_t& size, std::string& why) {
  const uint64_t left = end - cursor;
  if (node.header.layout.countedStrings) {
    if (left < 4) {
      why = "a counted string needs a 4-byte length; only " + std::to_string(left) + " left in the body";
      return false;
    }
    const std::vector<uint8_t> prefix = reader_.bytesAt(cursor, 4);
    const uint64_t length =
        uint64_t{prefix[0]} << 24 | uint64_t{prefix[1]} << 16 | uint64_t{prefix[2]} << 8 | prefix[3];
    size = length == 0 ? 4 : length == 1 ? 5 : 4 + length;
    if (size > left) {
      why = "the counted string's length " + std::to_string(length) + " runs past the end of the body";
      return false;
    }
    return true;
  }
  for (uint64_t scanned = 0; scanned < left;) {
    const uint64_t chunk = std::min(kScanChunk, left - scanned);
    const std::vector<uint8_t> bytes = reader_.bytesAt(cursor + scanned, chunk);
    const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    if (zero != bytes.end()) {
      size = scanned + static_cast<uint64_t>(zero - bytes.begin()) + 1;
      return true;
    }
    scanned += chunk;
  }
  why = "no terminating zero byte before the end of the body";
  return false;
}

bool Decoder::readNested(uint64_t cursor, uint64_t end, int depth, Value& value, Problem& problem) {
  if (depth + 1 >= kMaxDepth) {
    problem = {cursor, "records nest deeper than " + std::to_string(kMaxDepth) + " levels here", false};
    return false;
  }
  auto child = std::make_shared<RecordNode>();
  if (readHeader(cursor, end, true, child->header, problem) != HeaderOutcome::Read) return false;
  const Header& header = child->header;
  if (header.end() > end) {
    problem = {cursor,
               "the nested record of type " + std::to_string(header.type) + " declares a body of " +
                   count(header.bodyLength, "byte") + ", which runs past its parent's end at offset " +
                   std::to_string(end) + " (" + count(header.end() - end, "byte") + " too long)",
               true};
    return false;
  }
  decodeBody(*child, end, depth + 1);
  value.size = header.end() - cursor;
  value.record = std::move(child);
  return true;
}

// Whether the body is exactly a sequence of whole records, headers as the component reads them.
bool Decoder::bodyParsesAsRecords(uint64_t start, uint64_t end) {
  for (uint64_t p = start; p < end;) {
    if (end - p < 2) return false;
    reader_.moveTo(p);
    QERNHeaderDataTag header;
    if (!reader_.tryReadHeader(header)) return false;
    const uint64_t next = p + header.headerLength + header.byteValueLength;
    if (next > end) return false;
    p = next;
  }
  return true;
}

void Decoder::decodeGuessed(RecordNode& node, int depth) {
  node.guessed = true;
  const uint64_t end = node.header.end();
  for (uint64_t p = node.header.bodyOffset(); p < end;) {
    Value value;
    value.kind = Kind::Record;
    value.offset = p;
    Problem problem;
    if (!readNested(p, end, depth, value, problem)) {
      // The body parsed a moment ago; should it not now, show what is left raw.
      node.guessed = node.values.size() > 0;
      node.values.push_back(rawValue(p, end - p));
      return;
    }
    p += value.size;
    node.values.push_back(std::move(value));
  }
}

}  // namespace qern::tool
