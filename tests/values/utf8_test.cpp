// The lenient UTF-16 / UTF-8 conversions: worked examples, cursors and outcomes, every code point.
#include "values/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace qern {
namespace {

using Units = std::vector<OLECHAR>;
using Bytes = std::vector<uint8_t>;

struct Encoded {
  Bytes bytes;
  ConversionOutcome outcome;
  size_t unitsConsumed;
};

Encoded toUtf8(const Units& units, size_t room) {
  Bytes out(room, 0xAA);
  const OLECHAR* source = units.data();
  uint8_t* target = out.data();
  const ConversionOutcome outcome = utf16ToUtf8(&source, units.data() + units.size(), &target, out.data() + room);
  out.resize(static_cast<size_t>(target - out.data()));
  return {out, outcome, static_cast<size_t>(source - units.data())};
}

struct Decoded {
  Units units;
  ConversionOutcome outcome;
  size_t bytesConsumed;
};

Decoded toUtf16(const Bytes& bytes, size_t room) {
  Units out(room, 0xAAAA);
  const uint8_t* source = bytes.data();
  OLECHAR* target = out.data();
  const ConversionOutcome outcome = utf8ToUtf16(&source, bytes.data() + bytes.size(), &target, out.data() + room);
  out.resize(static_cast<size_t>(target - out.data()));
  return {out, outcome, static_cast<size_t>(source - bytes.data())};
}

// The textbook UTF-8 layout of one scalar value, surrogate values taking the three-byte form.
Bytes oracleUtf8(uint32_t c) {
  if (c < 0x80) return {static_cast<uint8_t>(c)};
  if (c < 0x800) return {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<uint8_t>(0x80 | (c & 0x3F))};
  }
  return {static_cast<uint8_t>(0xF0 | (c >> 18)), static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
}

Units oracleUtf16(uint32_t c) {
  if (c < 0x10000) return {static_cast<OLECHAR>(c)};
  return {static_cast<OLECHAR>(0xD800 + ((c - 0x10000) >> 10)), static_cast<OLECHAR>(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

TEST(Utf16ToUtf8, WorkedExamples) {
  struct Row {
    Units units;
    Bytes bytes;
  };
  const Row kRows[] = {
      {{u'a', u'b', u'c', 0}, {0x61, 0x62, 0x63, 0x00}},
      {{0}, {0x00}},
      {{0x00E9, 0}, {0xC3, 0xA9, 0x00}},
      {{0x20AC, 0}, {0xE2, 0x82, 0xAC, 0x00}},
      {{0xD83D, 0xDE00, 0}, {0xF0, 0x9F, 0x98, 0x80, 0x00}},
      {{0xD800, 0}, {0xED, 0xA0, 0x80, 0x00}},
      {{0xDC00, 0}, {0xED, 0xB0, 0x80, 0x00}},
      {{0xD800, 0xD800, 0xDC00, 0}, {0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80, 0x00}},
      {{0xDC00, 0xD800, 0}, {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80, 0x00}},
      {{0xD800}, {0xED, 0xA0, 0x80}},  // a high surrogate as the last unit of the input
      {{0x0061, 0x0000, 0x0062, 0}, {0x61, 0x00, 0x62, 0x00}},
      {{0x07FF, 0x0800, 0xFFFF}, {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
  };
  for (const Row& row : kRows) {
    const Encoded encoded = toUtf8(row.units, 3 * row.units.size());
    EXPECT_EQ(encoded.bytes, row.bytes);
    EXPECT_EQ(encoded.outcome, ConversionOutcome::completed);
    EXPECT_EQ(encoded.unitsConsumed, row.units.size());
  }
}

TEST(Utf16ToUtf8, StopsBeforeASequenceThatDoesNotFit) {
  struct Row {
    Units units;
    size_t room;
    Bytes written;
    size_t unitsConsumed;
  };
  const Row kRows[] = {
      {{u'a', 0x00E9}, 2, {0x61}, 1},
      {{u'a', 0x20AC}, 3, {0x61}, 1},
      {{u'a', 0xD83D, 0xDE00}, 4, {0x61}, 1},  // the pair is not split
      {{u'a'}, 0, {}, 0},
  };
  for (const Row& row : kRows) {
    const Encoded encoded = toUtf8(row.units, row.room);
    EXPECT_EQ(encoded.outcome, ConversionOutcome::targetExhausted);
    EXPECT_EQ(encoded.bytes, row.written);
    EXPECT_EQ(encoded.unitsConsumed, row.unitsConsumed);
  }
}

TEST(Utf8ToUtf16, LenientDecodingExamples) {
  struct Row {
    Bytes bytes;
    Units units;
  };
  const Row kRows[] = {
      {{0x41, 0x42, 0x00}, {0x0041, 0x0042, 0x0000}},
      {{0xC3, 0x41}, {0x0081}},
      {{0x80}, {0x0080}},
      {{0xC0, 0x80}, {0x0000}},
      {{0xF4, 0x90, 0x80, 0x80}, {0xFFFD}},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFFFD}},
      {{0xEF, 0xFF, 0xFF}, {0xD804, 0xDC3F}},
      {{0x41, 0xC3, 0x00}, {0x0041, 0x0040}},
      {{0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xD800, 0xDC00}},
      {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
  };
  for (const Row& row : kRows) {
    const Decoded decoded = toUtf16(row.bytes, row.bytes.size());
    EXPECT_EQ(decoded.units, row.units);
    EXPECT_EQ(decoded.outcome, ConversionOutcome::completed);
    EXPECT_EQ(decoded.bytesConsumed, row.bytes.size());
  }
}

TEST(Utf8ToUtf16, ASequenceCutOffByTheEndIsDropped) {
  struct Row {
    Bytes bytes;
    Units units;
    size_t bytesConsumed;
  };
  const Row kRows[] = {
      {{0x41, 0xE3, 0x81}, {0x0041}, 1},
      {{0xC3}, {}, 0},
      {{0x41, 0xFC, 0x80, 0x80, 0x80, 0x80}, {0x0041}, 1},
  };
  for (const Row& row : kRows) {
    const Decoded decoded = toUtf16(row.bytes, row.bytes.size());
    EXPECT_EQ(decoded.outcome, ConversionOutcome::sourceExhausted);
    EXPECT_EQ(decoded.units, row.units);
    EXPECT_EQ(decoded.bytesConsumed, row.bytesConsumed);
  }
}

TEST(Utf8ToUtf16, StopsWhenTheTargetIsFull) {
  struct Row {
    Bytes bytes;
    size_t room;
    Units written;
    size_t bytesConsumed;
  };
  const Row kRows[] = {
      {{0x41, 0x42}, 1, {0x0041}, 1},
      {{0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, {0x0041}, 1},  // a pair needs two places
      {{0x41}, 0, {}, 0},
  };
  for (const Row& row : kRows) {
    const Decoded decoded = toUtf16(row.bytes, row.room);
    EXPECT_EQ(decoded.outcome, ConversionOutcome::targetExhausted);
    EXPECT_EQ(decoded.units, row.written);
    EXPECT_EQ(decoded.bytesConsumed, row.bytesConsumed);
  }
}

// Every code point, lone surrogates included, against the textbook layout, and back.
TEST(Utf8Conversions, EveryCodePointRoundTripsThroughTheTextbookLayout) {
  size_t failures = 0;
  for (uint32_t c = 0; c <= 0x10FFFF && failures < 10; ++c) {
    const Units units = oracleUtf16(c);
    const Bytes expected = oracleUtf8(c);
    uint8_t encoded[8] = {};
    const OLECHAR* unitCursor = units.data();
    uint8_t* byteCursor = encoded;
    const ConversionOutcome encoding =
        utf16ToUtf8(&unitCursor, units.data() + units.size(), &byteCursor, encoded + sizeof encoded);
    if (encoding != ConversionOutcome::completed || Bytes(encoded, byteCursor) != expected) {
      ADD_FAILURE() << "encoding U+" << std::hex << c;
      ++failures;
      continue;
    }
    OLECHAR decoded[4] = {};
    const uint8_t* decodeCursor = encoded;
    OLECHAR* unitOut = decoded;
    const ConversionOutcome decoding = utf8ToUtf16(&decodeCursor, byteCursor, &unitOut, decoded + 4);
    if (decoding != ConversionOutcome::completed || Units(decoded, unitOut) != units) {
      ADD_FAILURE() << "decoding U+" << std::hex << c;
      ++failures;
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace qern
