// Reading headers and bodies: every value is checked to fit its body before the component loads it.
#include "decoder.h"

#include <algorithm>
#include <string>

#include "errors.h"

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

void Decoder::classify(RecordInfo& record, uint64_t limit, int depth) {
  const Header& header = record.header;
  if (header.end() > limit) {
    record.truncated = true;
    record.available = limit > header.bodyOffset() ? limit - header.bodyOffset() : 0;
    return;
  }
  const RecordDescription* description = options_.schema ? options_.schema->find(header.type, header.schema) : nullptr;
  if (description) {
    record.described = true;
    record.name = description->name;
  } else {
    record.guessed = options_.guessNested && depth + 1 < kMaxDepth && header.bodyLength > 0 &&
                     header.bodyLength <= kLargestGuess && bodyParsesAsRecords(header.bodyOffset(), header.end());
  }
}

void Decoder::decodeBody(RecordInfo& record, int depth, RecordVisitor& visitor) {
  const Header& header = record.header;
  visitor.beginRecord(record, depth);
  if (record.truncated) {
    if (record.available) visitor.value(rawValue(header.bodyOffset(), record.available), depth + 1);
  } else if (record.described) {
    decodeDescribed(record, *options_.schema->find(header.type, header.schema), depth, visitor);
  } else if (record.guessed) {
    decodeGuessed(record, depth, visitor);
  } else if (header.bodyLength > 0) {
    visitor.value(rawValue(header.bodyOffset(), header.bodyLength), depth + 1);
  }
  visitor.endRecord(record, depth);
}

void Decoder::decodeDescribed(RecordInfo& record, const RecordDescription& description, int depth,
                              RecordVisitor& visitor) {
  const uint64_t end = record.header.end();
  uint64_t cursor = record.header.bodyOffset();
  Problem problem;
  bool matching = true;
  for (const Field& field : description.body) {
    if (field.isRepeat()) {
      while (matching && cursor < end) {
        for (const Field& member : field.repeat) {
          if (!decodeField(record, member, cursor, depth, visitor, problem)) {
            matching = false;
            break;
          }
        }
      }
    } else if (field.optional && cursor >= end) {
      continue;  // an older body, without its trailing values
    } else {
      matching = decodeField(record, field, cursor, depth, visitor, problem);
    }
    if (!matching) break;
  }
  if (matching && cursor < end) {
    problem = {cursor, count(end - cursor, "byte") + " left after the values its description names", false};
    matching = false;
  }
  if (!matching) {
    problem.context = "in record " + std::to_string(record.header.type) +
                      (description.name.empty() ? "" : " " + description.name) + " at offset " +
                      std::to_string(record.header.offset);
    record.mismatch = problem;
    visitor.mismatch(problem, depth + 1);
    if (end > problem.offset) visitor.value(rawValue(problem.offset, end - problem.offset), depth + 1);
  }
}

// The bytes the field takes at `cursor`, checked to fit the body.
bool Decoder::measureField(const RecordInfo& record, const Field& field, uint64_t cursor, uint64_t& size,
                           Problem& problem) {
  const KindInfo& kind = kindInfo(field.kind);
  const uint64_t end = record.header.end();
  const uint64_t left = end - cursor;
  switch (kind.rule) {
    case SizeRule::Fixed:
      size = kind.size;
      break;
    case SizeRule::Compact:
      if (!readCompactSizes(cursor, end, kind.size, kind.wide, size)) {
        problem = {cursor, fieldLabel(field) + " runs past the end of the body", false};
        return false;
      }
      break;
    case SizeRule::Block:
      size = field.blockSize;
      break;
    case SizeRule::String: {
      std::string why;
      if (!measureString(record, cursor, end, size, why)) {
        problem = {cursor, fieldLabel(field) + ": " + why, false};
        return false;
      }
      break;
    }
    case SizeRule::Record:
      size = 2;  // at least a header word
      break;
    case SizeRule::Raw:
      size = left;
      break;
  }
  if (size > left) {
    problem = {cursor,
               fieldLabel(field) + " needs " + count(size, "byte") + "; only " + std::to_string(left) +
                   (left == 1 ? " is" : " are") + " left in the body",
               false};
    return false;
  }
  return true;
}

bool Decoder::decodeField(RecordInfo& record, const Field& field, uint64_t& cursor, int depth, RecordVisitor& visitor,
                          Problem& problem) {
  uint64_t expected = 0;
  if (!measureField(record, field, cursor, expected, problem)) return false;
  const KindInfo& kind = kindInfo(field.kind);
  if (kind.rule == SizeRule::Record) {
    uint64_t size = 0;
    if (!readNested(field.name, cursor, record.header.end(), depth, visitor, size, problem)) return false;
    cursor += size;
    return true;
  }
  if (kind.rule == SizeRule::String) {
    // The component reads strings in the form of the last header it decoded, which after a nested
    // record is the nested one's; decoding this record's header again restores its own.
    const bool counted = record.header.layout.countedStrings;
    if (reader_.componentCountedStrings() != counted) {
      reader_.moveTo(record.header.offset);
      reader_.decodeHeader(true, counted);
    }
  }
  Value value;
  value.kind = field.kind;
  value.name = field.name;
  value.offset = cursor;
  value.size = expected;
  if (kind.read) {
    reader_.moveTo(cursor);
    const uint64_t consumed = kind.read(reader_, value);
    if (consumed != expected) {
      throw ComponentError("reading " + fieldLabel(field) + " at offset " + std::to_string(cursor) +
                               ": the component took " + count(consumed, "byte") + " where the data holds " +
                               count(expected, "byte"),
                           E_UNEXPECTED);
    }
  }
  cursor += expected;
  visitor.value(value, depth + 1);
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

bool Decoder::measureString(const RecordInfo& record, uint64_t cursor, uint64_t end, uint64_t& size, std::string& why) {
  const uint64_t left = end - cursor;
  if (record.header.layout.countedStrings) {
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

bool Decoder::readNested(const std::string& fieldName, uint64_t cursor, uint64_t end, int depth, RecordVisitor& visitor,
                         uint64_t& size, Problem& problem) {
  if (depth + 1 >= kMaxDepth) {
    problem = {cursor, "records nest deeper than " + std::to_string(kMaxDepth) + " levels here", false};
    return false;
  }
  RecordInfo child;
  child.fieldName = fieldName;
  if (readHeader(cursor, end, true, child.header, problem) != HeaderOutcome::Read) return false;
  const Header& header = child.header;
  if (header.end() > end) {
    problem = {cursor,
               "the nested record of type " + std::to_string(header.type) + " declares a body of " +
                   count(header.bodyLength, "byte") + ", which runs past its parent's end at offset " +
                   std::to_string(end) + " (" + count(header.end() - end, "byte") + " too long)",
               true};
    return false;
  }
  classify(child, end, depth + 1);
  decodeBody(child, depth + 1, visitor);
  size = header.end() - cursor;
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

void Decoder::decodeGuessed(RecordInfo& record, int depth, RecordVisitor& visitor) {
  const uint64_t end = record.header.end();
  for (uint64_t p = record.header.bodyOffset(); p < end;) {
    uint64_t size = 0;
    Problem problem;
    if (!readNested("", p, end, depth, visitor, size, problem)) {
      // The body parsed as records a moment ago; should it not now, the rest is shown raw.
      visitor.value(rawValue(p, end - p), depth + 1);
      return;
    }
    p += size;
  }
}

}  // namespace qern::tool
