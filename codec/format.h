// The record header's layout: the header word's bits, the length codes, the default schema and the
// largest headers; the one description that the codec and the tool both read and write by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qern::format {

// The header word, big-endian, most significant bit first:
//
//    15  14  13  12  11  10   9                    0
//   +-------+---+---+---+---+-----------------------+
//   | len   | S | C | R | X |  type (short form)    |
//   +-------+---+---+---+---+-----------------------+
//
//   len  length code: how wide the length field is (below)
//   S    a schema word follows; clear: the schema is kDefaultSchema
//   C    the strings directly in the body are counted strings; clear: terminated strings
//   R    reserved: never written, read as part of the type
//   X    with bits 9-0 clear: extended form, a type word follows the header word
//
// After the word, in this order: the type word (extended form), the schema word (S), the length field.

// The header word's flags and type fields as masks.
enum HeaderWordBits : uint16_t {
  kSchemaPresent = 0x2000,
  kCountedStrings = 0x1000,
  kReservedBit11 = 0x0800,
  kExtendedType = 0x0400,
  kShortTypeBits = 0x03FF,
  // A short-form header's type: bits 11-0, the reserved bit included.
  kTypeBits = 0x0FFF,
};
inline constexpr unsigned kLengthCodeShift = 14;
// The largest type the writers put in the header word itself; larger ones take the extended form.
inline constexpr uint16_t kLargestShortType = 1023;

// The schema of a record whose header carries no schema word.
inline constexpr uint16_t kDefaultSchema = 0x0550;

inline constexpr size_t kWordSize = 2;
// The largest length field and the largest body length it holds.
inline constexpr size_t kLargestLengthField = 4;
inline constexpr uint64_t kLargestBodyLength = 0xFFFFFFFFu;
// The largest header: word, type word, schema word, 4-byte length field.
inline constexpr size_t kLargestHeader = 3 * kWordSize + kLargestLengthField;

// The length codes 0 to 3 select a length field of 0, 1, 2 or 4 bytes.
constexpr unsigned lengthCodeOf(uint16_t word) { return word >> kLengthCodeShift; }
constexpr size_t lengthFieldSize(unsigned code) { return (size_t{1} << code) >> 1; }
constexpr uint16_t lengthCodeBits(size_t fieldSize) {
  return static_cast<uint16_t>((fieldSize == 4 ? 3u : static_cast<unsigned>(fieldSize)) << kLengthCodeShift);
}
// The smallest length field that holds a body of this length: what the writers choose.
constexpr size_t lengthFieldSizeFor(uint64_t bodyLength) {
  return bodyLength == 0 ? 0 : bodyLength <= 0xFF ? 1 : bodyLength <= 0xFFFF ? 2 : 4;
}

constexpr bool isExtended(uint16_t word) { return (word & kExtendedType) && !(word & kShortTypeBits); }
constexpr bool hasSchemaWord(uint16_t word) { return (word & kSchemaPresent) != 0; }
constexpr bool hasCountedStrings(uint16_t word) { return (word & kCountedStrings) != 0; }

// The whole header's length as its header word announces it.
constexpr size_t headerLength(uint16_t word) {
  return kWordSize + (isExtended(word) ? kWordSize : 0) + (hasSchemaWord(word) ? kWordSize : 0) +
         lengthFieldSize(lengthCodeOf(word));
}

// The header word the writers give a record: its type in the word or the extended bit, the length
// code of its length field, the schema bit; bits 12 and 11 stay clear.
constexpr uint16_t writerWord(uint16_t type, size_t lengthField, bool schemaWord) {
  uint16_t word = type > kLargestShortType ? uint16_t{kExtendedType} : type;
  word |= lengthCodeBits(lengthField);
  if (schemaWord) word |= kSchemaPresent;
  return word;
}

}  // namespace qern::format
