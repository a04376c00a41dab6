// The big-endian loads and stores and the header layout they serve: exact bytes at every width.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "codec/coding.h"
#include "codec/format.h"

namespace qern::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Loads and stores -------------------------------------------------------------------------

constexpr std::array<uint8_t, 8> kPattern = {0x81, 0x42, 0x23, 0x14, 0xF5, 0x06, 0x07, 0xFF};

struct FixedCase {
  uint64_t value;
  Bytes bytes;
};

class CodingFixedTest : public ::testing::TestWithParam<FixedCase> {};

// Each store writes exactly its width, most significant byte first, and returns the byte after it;
// the bytes beyond keep their guard value. Each load reads the same bytes back.
TEST_P(CodingFixedTest, StoresExactBytesAndLoadsThemBack) {
  const FixedCase& c = GetParam();
  std::array<uint8_t, 10> out;
  out.fill(0xAA);
  uint8_t* end = nullptr;
  switch (c.bytes.size()) {
    case 2: end = coding::store16(out.data(), static_cast<uint16_t>(c.value)); break;
    case 4: end = coding::store32(out.data(), static_cast<uint32_t>(c.value)); break;
    case 8: end = coding::store64(out.data(), c.value); break;
    default: FAIL() << "no store of width " << c.bytes.size();
  }
  ASSERT_EQ(end, out.data() + c.bytes.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + c.bytes.size()), c.bytes);
  for (size_t i = c.bytes.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << "byte " << i;

  switch (c.bytes.size()) {
    case 2: EXPECT_EQ(coding::load16(c.bytes.data()), c.value); break;
    case 4: EXPECT_EQ(coding::load32(c.bytes.data()), c.value); break;
    case 8: EXPECT_EQ(coding::load64(c.bytes.data()), c.value); break;
  }
  EXPECT_EQ(coding::loadN(c.bytes.data(), c.bytes.size()), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Coding, CodingFixedTest,
    ::testing::Values(FixedCase{0x0000, {0x00, 0x00}}, FixedCase{0x0102, {0x01, 0x02}},
                      FixedCase{0x8001, {0x80, 0x01}}, FixedCase{0xFFFF, {0xFF, 0xFF}},
                      FixedCase{0x00000001, {0x00, 0x00, 0x00, 0x01}},
                      FixedCase{0x80000000, {0x80, 0x00, 0x00, 0x00}},
                      FixedCase{0x01020304, {0x01, 0x02, 0x03, 0x04}},
                      FixedCase{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
                      FixedCase{0x0102030405060708, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
                      FixedCase{0x8000000000000001, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
                      FixedCase{0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));

// Every prefix of eight bytes loads as the number its bytes spell, and every width stores the low
// bytes of a value and nothing past them.
TEST(Coding, EveryWidthLoadsItsPrefixAndStoresItsLowBytes) {
  const uint64_t whole = coding::load64(kPattern.data());
  ASSERT_EQ(whole, 0x81422314F50607FFull);
  for (size_t width = 0; width <= 8; ++width) {
    uint64_t spelled = 0;
    for (size_t i = 0; i < width; ++i) spelled = spelled * 256 + kPattern[i];
    EXPECT_EQ(coding::loadN(kPattern.data(), width), spelled) << "width " << width;

    std::array<uint8_t, 9> out;
    out.fill(0xAA);
    ASSERT_EQ(coding::storeN(out.data(), whole, width), out.data() + width);
    for (size_t i = 0; i < width; ++i) EXPECT_EQ(out[i], kPattern[8 - width + i]) << "width " << width << " byte " << i;
    for (size_t i = width; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << "width " << width << " byte " << i;
  }
}

// ---- The header layout ------------------------------------------------------------------------

struct WordCase {
  uint16_t word;
  size_t headerLength;
  size_t lengthField;
  bool extended;
  bool schemaWord;
  bool countedStrings;
};

class FormatWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(FormatWordTest, HeaderWordAnnouncesTheRestOfTheHeader) {
  const WordCase& c = GetParam();
  EXPECT_EQ(format::headerLength(c.word), c.headerLength);
  EXPECT_EQ(format::lengthFieldSize(format::lengthCodeOf(c.word)), c.lengthField);
  EXPECT_EQ(format::isExtended(c.word), c.extended);
  EXPECT_EQ(format::hasSchemaWord(c.word), c.schemaWord);
  EXPECT_EQ(format::hasCountedStrings(c.word), c.countedStrings);
}

INSTANTIATE_TEST_SUITE_P(Format, FormatWordTest,
                         ::testing::Values(WordCase{0x0005, 2, 0, false, false, false},
                                           WordCase{0x400C, 3, 1, false, false, false},
                                           WordCase{0x800C, 4, 2, false, false, false},
                                           WordCase{0xC00C, 6, 4, false, false, false},
                                           WordCase{0x0400, 4, 0, true, false, false},
                                           WordCase{0x0401, 2, 0, false, false, false},
                                           WordCase{0x0C00, 4, 0, true, false, false},
                                           WordCase{0x2005, 4, 0, false, true, false},
                                           WordCase{0x1005, 2, 0, false, false, true},
                                           WordCase{0xE400, format::kLargestHeader, 4, true, true, false},
                                           WordCase{0xF123, 8, 4, false, true, true}));

struct WriterCase {
  uint16_t type;
  uint64_t bodyLength;
  bool schemaWord;
  uint16_t word;
};

class FormatWriterTest : public ::testing::TestWithParam<WriterCase> {};

// The writers' header word: the smallest length field, the type in the word up to 1023, the
// extended bit above, the schema bit when asked; bits 12 and 11 never.
TEST_P(FormatWriterTest, WriterWordChoosesTheSmallestForm) {
  const WriterCase& c = GetParam();
  const size_t lengthField = format::lengthFieldSizeFor(c.bodyLength);
  const uint16_t word = format::writerWord(c.type, lengthField, c.schemaWord);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(format::lengthFieldSize(format::lengthCodeOf(word)), lengthField);
  EXPECT_EQ(word & (format::kCountedStrings | format::kReservedBit11), 0);
}

INSTANTIATE_TEST_SUITE_P(Format, FormatWriterTest,
                         ::testing::Values(WriterCase{12, 2, false, 0x400C}, WriterCase{5, 0, false, 0x0005},
                                           WriterCase{1023, 0, false, 0x03FF}, WriterCase{1024, 0, false, 0x0400},
                                           WriterCase{2000, 3, true, 0x6400}, WriterCase{3, 255, false, 0x4003},
                                           WriterCase{3, 256, false, 0x8003}, WriterCase{3, 65535, false, 0x8003},
                                           WriterCase{3, 65536, false, 0xC003},
                                           WriterCase{65535, 0xFFFFFFFF, true, 0xE400}));

}  // namespace
}  // namespace qern::testing
