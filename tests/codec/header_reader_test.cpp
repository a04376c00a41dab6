// Record header decoding: loadHeader's skipping and readHeader's field reads, over in-memory and faulty streams.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/fault_stream.h"
#include "support/test_codec.h"

namespace qern::testing {
namespace {

// Feeds byte sequences to the codec's two header readers and checks fields, end flag, unread
// count, string mode and position. loadHeader first moves over what the unread count says is left
// of the current body, then decodes through readHeader and sets the count to the new body's
// length. readHeader decodes where the stream stands and only subtracts the bytes it read. The
// count has to match the position, or the next skip misses the header. Data ending inside a header
// gives S_OK with the end flag set, while stream failures come back as statuses.
constexpr HRESULT kStreamFault = STG_E_READFAULT;
// Reported for a header that carries no schema word. A header that spells this value out is two
// bytes longer but decodes to the same schema.
constexpr USHORT kDefaultSchema = 0x0550;

struct Header {
  USHORT recordType;
  USHORT schema;
  ULONG byteValueLength;
  ULONG headerLength;
};

void expectHeader(const QERNHeaderDataTag& actual, const Header& expected) {
  EXPECT_EQ(actual.recordType, expected.recordType);
  EXPECT_EQ(actual.schema, expected.schema);
  EXPECT_EQ(actual.byteValueLength, expected.byteValueLength);
  EXPECT_EQ(actual.headerLength, expected.headerLength);
}

// Non-zero in every field, so a test can tell fields that were zeroed from fields that were never
// written.
QERNHeaderDataTag filledHeader() { return QERNHeaderDataTag{0xABCD, 0xABCD, 0xABCDABCD, 0xABCDABCD}; }

class HeaderReaderTest : public ::testing::Test {
 protected:
  // The codec lets go of the previous stream before that stream is destroyed.
  void bind(std::vector<BYTE> bytes) {
    auto next = std::make_unique<FaultStream>(std::move(bytes));
    ASSERT_EQ(codec_.init(next.get()), S_OK);
    stream_ = std::move(next);
  }
  HRESULT loadHeader() { return codec_.loadHeader(&hdr_, &isEnd_); }
  HRESULT readHeader() { return codec_.readHeader(&hdr_, &isEnd_); }

  // Declared before codec_, so it is destroyed after it: the codec's last release still finds a
  // live stream.
  std::unique_ptr<FaultStream> stream_;
  TestCodec codec_;
  QERNHeaderDataTag hdr_ = filledHeader();
  // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a 7 left over shows that a call did not
  // write the flag.
  VARIANT_BOOL isEnd_ = 7;
};

// ---- Complete headers -------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::vector<BYTE> bytes;
  Header expected;
  ULONG countedStrings;
};
// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase; without it a failure prints the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class HeaderReaderDecodeTest : public HeaderReaderTest, public ::testing::WithParamInterface<DecodeCase> {};

// The count comes from the length field, not from the data present: Length65535 supplies four
// header bytes and no body, yet the count must be 65535 and the position 4.
TEST_P(HeaderReaderDecodeTest, LoadHeaderDecodesFieldsAndSetsUnreadCount) {
  const DecodeCase& c = GetParam();
  bind(c.bytes);
  ASSERT_EQ(loadHeader(), S_OK);
  expectHeader(hdr_, c.expected);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(codec_.unreadCount(), static_cast<LONGLONG>(c.expected.byteValueLength));
  EXPECT_EQ(codec_.countedStrings(), c.countedStrings);
  EXPECT_EQ(stream_->position(), c.expected.headerLength);
}

// The starting count of 100 makes the subtraction visible: a 5-byte header leaves 95, whatever
// body length it announces. Adding the body length here would break nested records, whose bytes
// the outer count already covers.
TEST_P(HeaderReaderDecodeTest, ReadHeaderDecodesTheSameAndOnlyLowersTheCount) {
  const DecodeCase& c = GetParam();
  bind(c.bytes);
  codec_.setUnreadCount(100);
  ASSERT_EQ(readHeader(), S_OK);
  expectHeader(hdr_, c.expected);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(codec_.unreadCount(), 100 - static_cast<LONGLONG>(c.expected.headerLength));
  EXPECT_EQ(stream_->seeks().size(), 1u) << "readHeader must not seek beyond init's rewind";
}

// Every prefix of the header, up to the whole of it: decoded in place from a platform memory stream
// (initRead) and field by field through a plain stream, the two give the same fields, end flag,
// unread count and string mode; only the whole header is not the end.
TEST_P(HeaderReaderDecodeTest, EveryPrefixDecodesAlikeInPlaceAndThroughTheStream) {
  const DecodeCase& c = GetParam();
  for (ULONG length = 0; length <= c.expected.headerLength; ++length) {
    SCOPED_TRACE(::testing::Message() << "prefix of " << length << " bytes");
    std::vector<BYTE> prefix(c.bytes.begin(), c.bytes.begin() + length);
    bind(prefix);
    hdr_ = filledHeader();
    ASSERT_EQ(loadHeader(), S_OK);
    EXPECT_EQ(isEnd_, length < c.expected.headerLength ? VARIANT_TRUE : VARIANT_FALSE);
    if (length == c.expected.headerLength) expectHeader(hdr_, c.expected);

    TestCodec inPlace;
    // The full vector's pointer is passed with a shortened length because it is never null,
    // whereas an empty prefix may give a null data() and initRead answers E_POINTER for null. The
    // bytes are copied, so the const_cast leads to no write.
    ASSERT_EQ(inPlace.initRead(const_cast<BYTE*>(c.bytes.data()), length), S_OK);
    QERNHeaderDataTag hdr = filledHeader();
    VARIANT_BOOL isEnd = 7;
    ASSERT_EQ(inPlace.loadHeader(&hdr, &isEnd), S_OK);
    EXPECT_EQ(isEnd, isEnd_);
    expectHeader(hdr, {hdr_.recordType, hdr_.schema, hdr_.byteValueLength, hdr_.headerLength});
    EXPECT_EQ(inPlace.unreadCount(), codec_.unreadCount());
    EXPECT_EQ(inPlace.countedStrings(), codec_.countedStrings());
  }
}

// The header after a skipped body, with more bytes after it than the largest header takes: decoded
// in place from a platform memory stream and through a plain stream alike, to the same fields, unread
// count, string mode and position.
TEST_P(HeaderReaderDecodeTest, AfterASkippedBodyDecodesAlikeInPlaceAndThroughTheStream) {
  const DecodeCase& c = GetParam();
  std::vector<BYTE> bytes = {0x40, 0x01, 0x03, 0xAA, 0xBB, 0xCC};
  bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
  bytes.insert(bytes.end(), 12, 0xEE);
  const ULONGLONG headerEnd = 6 + c.expected.headerLength;

  TestCodec inPlace;
  ASSERT_EQ(inPlace.initRead(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
  bind(bytes);
  for (TestCodec* codec : {&inPlace, &codec_}) {
    SCOPED_TRACE(codec == &inPlace ? "in place" : "through the stream");
    QERNHeaderDataTag hdr = filledHeader();
    VARIANT_BOOL isEnd = 7;
    ASSERT_EQ(codec->loadHeader(&hdr, &isEnd), S_OK);
    expectHeader(hdr, {1, kDefaultSchema, 3, 3});
    EXPECT_EQ(codec->countedStrings(), 0u);
    hdr = filledHeader();
    // This call first skips the three unread body bytes, from offset 3 to 6, then decodes the
    // case's header.
    ASSERT_EQ(codec->loadHeader(&hdr, &isEnd), S_OK);
    EXPECT_EQ(isEnd, VARIANT_FALSE);
    expectHeader(hdr, c.expected);
    EXPECT_EQ(codec->unreadCount(), static_cast<LONGLONG>(c.expected.byteValueLength));
    EXPECT_EQ(codec->countedStrings(), c.countedStrings);
    LARGE_INTEGER none{};
    ULARGE_INTEGER position{};
    // Seeking by zero from the current position only reports it; both kinds of stream must stand
    // right behind the header, with no bytes read ahead.
    ASSERT_EQ(codec->mainStream()->Seek(none, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, headerEnd);
  }
}

// Words are big endian. In the header word, bit 0x2000 announces a schema word, 0x4000 alone a
// one-byte length, 0x8000 alone a two-byte length, both together a four-byte length, and neither
// an empty body; 0x1000 turns counted strings on. Bit 0x0400 with the ten bits below it clear
// means that a type word follows; otherwise the low twelve bits are the type. Traced: 64 00, 07
// D0, 05 51, 03 gives type 2000, schema 0x0551, body length 3 and header length 2 + 2 + 2 + 1 = 7.
INSTANTIATE_TEST_SUITE_P(
    HeaderReader, HeaderReaderDecodeTest,
    ::testing::Values(
        DecodeCase{"Type12OneByteLength", {0x40, 0x0C, 0x02, 0x00, 0x07}, {12, kDefaultSchema, 2, 3}, 0},
        DecodeCase{"SchemaWord", {0x60, 0x0C, 0x05, 0x51, 0x02, 0x00, 0x07}, {12, 0x0551, 2, 5}, 0},
        DecodeCase{"SchemaWordHoldingDefault", {0x20, 0x0C, 0x05, 0x50}, {12, kDefaultSchema, 0, 4}, 0},
        DecodeCase{"NestedOuter", {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00},
                   {12, kDefaultSchema, 9, 3}, 0},
        DecodeCase{"ExtendedWithSchema", {0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x03, 0x41, 0x42, 0x00},
                   {2000, 0x0551, 3, 7}, 0},
        DecodeCase{"ExtendedEmptyBody", {0x04, 0x00, 0x07, 0xD0}, {2000, kDefaultSchema, 0, 4}, 0},
        DecodeCase{"Extended1024", {0x04, 0x00, 0x04, 0x00}, {1024, kDefaultSchema, 0, 4}, 0},
        DecodeCase{"ExtendedLongest", {0xE4, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0x00, 0x00, 0x00, 0x05},
                   {65535, 0x1234, 5, 10}, 0},
        DecodeCase{"ExtendedWithBit11", {0x0C, 0x00, 0x00, 0x07}, {7, kDefaultSchema, 0, 4}, 0},
        DecodeCase{"Bit10WithLowBitsIsShortForm", {0x04, 0x01}, {0x0401, kDefaultSchema, 0, 2}, 0},
        DecodeCase{"Bit11StaysInType", {0x08, 0x05}, {0x0805, kDefaultSchema, 0, 2}, 0},
        DecodeCase{"EmptyBody", {0x00, 0x05}, {5, kDefaultSchema, 0, 2}, 0},
        DecodeCase{"LargestShortType", {0x03, 0xFF}, {1023, kDefaultSchema, 0, 2}, 0},
        DecodeCase{"NestedEmpty", {0x40, 0x01, 0x02, 0x00, 0x02}, {1, kDefaultSchema, 2, 3}, 0},
        DecodeCase{"Length255", {0x40, 0x03, 0xFF}, {3, kDefaultSchema, 255, 3}, 0},
        DecodeCase{"Length256", {0x80, 0x03, 0x01, 0x00}, {3, kDefaultSchema, 256, 4}, 0},
        DecodeCase{"Length65535", {0x80, 0x03, 0xFF, 0xFF}, {3, kDefaultSchema, 65535, 4}, 0},
        DecodeCase{"Length65536", {0xC0, 0x03, 0x00, 0x01, 0x00, 0x00}, {3, kDefaultSchema, 65536, 6}, 0},
        DecodeCase{"OversizedFieldSmallLength", {0xC0, 0x03, 0x00, 0x00, 0x00, 0x05}, {3, kDefaultSchema, 5, 6}, 0},
        DecodeCase{"OneByteFieldHoldingZero", {0x40, 0x03, 0x00}, {3, kDefaultSchema, 0, 3}, 0},
        DecodeCase{"AllFlags", {0xF1, 0x23, 0x05, 0x51, 0x00, 0x00, 0x00, 0x02}, {0x0123, 0x0551, 2, 8}, 1},
        DecodeCase{"CountedOneByteLength", {0x50, 0x0C, 0x02, 0x00, 0x07}, {12, kDefaultSchema, 2, 3}, 1},
        DecodeCase{"Bit11OneByteLength", {0x48, 0x05, 0x01, 0x00}, {0x0805, kDefaultSchema, 1, 3}, 0},
        DecodeCase{"LargestShortTypeOneByteLength", {0x5B, 0xFF, 0x01, 0x00}, {0x0BFF, kDefaultSchema, 1, 3}, 1},
        DecodeCase{"ExtendedOneByteLength", {0x44, 0x00, 0x07, 0xD0, 0x01, 0x00}, {2000, kDefaultSchema, 1, 5}, 0},
        DecodeCase{"Bit10WithLowBitsOneByteLength", {0x44, 0x01, 0x02, 0x00, 0x00}, {0x0401, kDefaultSchema, 2, 3}, 0},
        DecodeCase{"CountedTwoByteLength", {0x90, 0x0C, 0x01, 0x02}, {12, kDefaultSchema, 258, 4}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Data ending inside a header --------------------------------------------------------------

struct TruncatedCase {
  const char* name;
  std::vector<BYTE> bytes;
  Header expected;  // after loadHeader, which zeroes the fields first
  ULONG countedStrings;
};
void PrintTo(const TruncatedCase& c, std::ostream* os) { *os << c.name; }

class HeaderReaderTruncatedTest : public HeaderReaderTest, public ::testing::WithParamInterface<TruncatedCase> {};

TEST_P(HeaderReaderTruncatedTest, ReportsEndWithFieldsDecodedSoFar) {
  const TruncatedCase& c = GetParam();
  bind(c.bytes);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  expectHeader(hdr_, c.expected);
  EXPECT_EQ(codec_.unreadCount(), 0);
  EXPECT_EQ(codec_.countedStrings(), c.countedStrings);
}

// headerLength counts complete fields only, while a word cut in half still leaves its high byte:
// 70 0C 05 gives type 12, schema 0x0500 and header length 2. The default schema is filled in once
// the type is complete and no schema word is announced, so data ending before the type or schema
// word leaves 0. The string mode comes from the header word and holds even when a later field is
// cut off.
INSTANTIATE_TEST_SUITE_P(
    HeaderReader, HeaderReaderTruncatedTest,
    ::testing::Values(
        TruncatedCase{"EmptyStream", {}, {0, 0, 0, 0}, 0},
        TruncatedCase{"OneByteOfHeaderWord", {0x50}, {0, 0, 0, 0}, 0},
        TruncatedCase{"InsideTwoByteLength", {0x80, 0x0C, 0x01}, {12, kDefaultSchema, 0, 2}, 0},
        TruncatedCase{"InsideFourByteLength", {0xD0, 0x0C, 0x00, 0x00, 0x01}, {12, kDefaultSchema, 0, 2}, 1},
        TruncatedCase{"BeforeOneByteLength", {0x40, 0x0C}, {12, kDefaultSchema, 0, 2}, 0},
        // The schema holds what arrived of its word, the arrived byte most significant.
        TruncatedCase{"InsideSchemaWord", {0x70, 0x0C, 0x05}, {12, 0x0500, 0, 2}, 1},
        TruncatedCase{"BeforeSchemaWord", {0x60, 0x0C}, {12, 0, 0, 2}, 0},
        // The type holds what arrived of the type word, as the schema does of its word.
        TruncatedCase{"InsideTypeWord", {0x04, 0x00, 0x07}, {0x0700, 0, 0, 2}, 0},
        TruncatedCase{"BeforeTypeWord", {0x14, 0x00}, {0, 0, 0, 2}, 1},
        TruncatedCase{"ExtendedInsideSchemaWord", {0x24, 0x00, 0x07, 0xD0, 0x05}, {2000, 0x0500, 0, 4}, 0},
        TruncatedCase{"ExtendedInsideLength", {0x84, 0x00, 0x07, 0xD0, 0x01}, {2000, kDefaultSchema, 0, 4}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes 10 01 form a whole record: counted strings, type 1, no body. The second read gets no
// header word, so it clears the fields but has no bit from which to set the string mode.
TEST_F(HeaderReaderTest, ReadHeaderAtEndZeroesAllFieldsAndKeepsStringMode) {
  bind({0x10, 0x01});
  ASSERT_EQ(loadHeader(), S_OK);
  ASSERT_EQ(codec_.countedStrings(), 1u);
  hdr_ = filledHeader();
  ASSERT_EQ(readHeader(), S_OK);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  expectHeader(hdr_, {0, 0, 0, 0});
  EXPECT_EQ(codec_.countedStrings(), 1u);
}

// ---- Walking and skipping ---------------------------------------------------------------------

TEST_F(HeaderReaderTest, SecondLoadHeaderSkipsBodyAndReportsEndRepeatedly) {
  bind({0x40, 0x0C, 0x02, 0x00, 0x07});
  ASSERT_EQ(loadHeader(), S_OK);
  for (int call = 0; call < 2; ++call) {
    hdr_ = filledHeader();
    ASSERT_EQ(loadHeader(), S_OK);
    EXPECT_EQ(isEnd_, VARIANT_TRUE);
    expectHeader(hdr_, {0, 0, 0, 0});
    EXPECT_EQ(codec_.unreadCount(), 0);
  }
  EXPECT_EQ(stream_->position(), 5u);
}

// The outer body of 9 holds a 2-byte value, a 3-byte nested header and a 4-byte nested body. The
// count runs 9, then 7 after the value, 4 after readHeader and 0 after the block, so the last
// loadHeader of that walk skips nothing and meets the end.
TEST_F(HeaderReaderTest, NestedRecordIsReadWithReadHeaderOrSkippedWithLoadHeader) {
  const std::vector<BYTE> bytes = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00};
  bind(bytes);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(codec_.unreadCount(), 9);
  USHORT value = 0;
  ASSERT_EQ(codec_.loadUShort(&value, &isEnd_), S_OK);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(codec_.unreadCount(), 7);

  ASSERT_EQ(readHeader(), S_OK);
  expectHeader(hdr_, {13, kDefaultSchema, 4, 3});
  EXPECT_EQ(codec_.unreadCount(), 4);
  BYTE text[4] = {};
  ASSERT_EQ(codec_.loadBlock(text, 4, &isEnd_), S_OK);
  EXPECT_EQ(std::vector<BYTE>(text, text + 4), (std::vector<BYTE>{0x61, 0x62, 0x63, 0x00}));
  EXPECT_EQ(codec_.unreadCount(), 0);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);

  // The same walk without readHeader: the outer record's skip takes the nested record with it.
  bind(bytes);
  ASSERT_EQ(loadHeader(), S_OK);
  ASSERT_EQ(codec_.loadUShort(&value, &isEnd_), S_OK);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(isEnd_, VARIANT_TRUE);
  EXPECT_EQ(stream_->position(), bytes.size());
}

// The 4-byte read takes the body's 00 07 and the next header's 40 0D, which brings the count to 2
// - 4 = -2. loadHeader seeks by that negative count, from offset 7 back to 5, where the second
// header starts.
TEST_F(HeaderReaderTest, ReadingPastTheBodyIsUndoneByTheNextLoadHeader) {
  bind({0x40, 0x0C, 0x02, 0x00, 0x07, 0x40, 0x0D, 0x01, 0x2A});
  ASSERT_EQ(loadHeader(), S_OK);
  LONG value = 0;
  ASSERT_EQ(codec_.loadLong(&value, &isEnd_), S_OK);
  EXPECT_EQ(value, 0x0007400D);
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
  EXPECT_EQ(codec_.unreadCount(), -2);

  ASSERT_EQ(loadHeader(), S_OK);
  expectHeader(hdr_, {13, kDefaultSchema, 1, 3});
  EXPECT_EQ(stream_->seeks().back(), (SeekArgs{-2, STREAM_SEEK_CUR}));
}

// In the header word 0x812C, bit 0x8000 announces the two-byte length and the low bits make type
// 300, the same number as the length 0x012C. The skip goes from 4 to 304, where the type 6 header
// stands.
TEST_F(HeaderReaderTest, UnreadBodyIsSkippedForward) {
  std::vector<BYTE> bytes = {0x81, 0x2C, 0x01, 0x2C};  // 2-byte length 300
  bytes.resize(4 + 300, 0xEE);
  bytes.insert(bytes.end(), {0x00, 0x06});
  bind(bytes);
  ASSERT_EQ(loadHeader(), S_OK);
  ASSERT_EQ(loadHeader(), S_OK);
  expectHeader(hdr_, {6, kDefaultSchema, 0, 2});
  EXPECT_EQ(stream_->seeks().back(), (SeekArgs{300, STREAM_SEEK_CUR}));
}

// Lengths of 2^31 and more must move forward, never wrap into a backward seek.
TEST_F(HeaderReaderTest, LengthsOf2To31AndMoreAreSkippedForward) {
  struct LongCase {
    std::vector<BYTE> bytes;
    // Held in a signed 32-bit value, 0x80000000 would read as -2147483648 and 0xFFFFFFFF as -1, so
    // the count and the seek distance need 64 bits.
    LONGLONG length;
  };
  for (const LongCase& c : {LongCase{{0xC0, 0x03, 0x80, 0x00, 0x00, 0x00}, 0x80000000LL},
                            LongCase{{0xC0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFLL}}) {
    SCOPED_TRACE(c.length);
    bind(c.bytes);
    ASSERT_EQ(loadHeader(), S_OK);
    EXPECT_EQ(hdr_.byteValueLength, static_cast<ULONG>(c.length));
    EXPECT_EQ(codec_.unreadCount(), c.length);
    ULONG reported = 0;
    ASSERT_EQ(codec_.UnreadBytesForCurRec(&reported), S_OK);
    EXPECT_EQ(reported, static_cast<ULONG>(c.length));

    ASSERT_EQ(loadHeader(), S_OK);
    EXPECT_EQ(stream_->seeks().back(), (SeekArgs{c.length, STREAM_SEEK_CUR}));
    // The test stream accepts a position far past its six bytes; the read that follows gets
    // nothing, which loadHeader reports as the end.
    EXPECT_EQ(stream_->position(), 6u + static_cast<ULONGLONG>(c.length));
    EXPECT_EQ(isEnd_, VARIANT_TRUE);
  }
}

TEST_F(HeaderReaderTest, LoadHeaderQueriesPositionThenSkipsByUnreadCount) {
  bind({0x40, 0x0C, 0x02, 0x00, 0x07});
  ASSERT_EQ(loadHeader(), S_OK);
  // Init's rewind, then loadHeader's query of the position, then its skip, which is issued even
  // though the count is 0.
  const std::vector<SeekArgs> expected = {{0, STREAM_SEEK_SET}, {0, STREAM_SEEK_CUR}, {0, STREAM_SEEK_CUR}};
  EXPECT_EQ(stream_->seeks(), expected);
}

// readHeader skips no body, so this walk works only because the first record is empty. Nothing
// sets the count either, and it falls from 0 by 2 for each header.
TEST_F(HeaderReaderTest, ReadHeaderTwiceWalksConsecutiveHeaders) {
  bind({0x00, 0x05, 0x00, 0x06});
  ASSERT_EQ(readHeader(), S_OK);
  expectHeader(hdr_, {5, kDefaultSchema, 0, 2});
  ASSERT_EQ(readHeader(), S_OK);
  expectHeader(hdr_, {6, kDefaultSchema, 0, 2});
  EXPECT_EQ(codec_.unreadCount(), -4);
}

// The mode belongs to the codec, not to the stream, and changes when a header word is decoded.
// init, reset and seek must leave it alone, even though all three clear the unread count.
TEST_F(HeaderReaderTest, StringModeFollowsTheLastHeaderAndSurvivesRebinding) {
  bind({0x10, 0x01, 0x00, 0x02});
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 1u);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 0u);

  bind({0x10, 0x01});
  ASSERT_EQ(loadHeader(), S_OK);
  bind({0x00, 0x02});
  EXPECT_EQ(codec_.countedStrings(), 1u) << "binding new data keeps the mode until a header is read";
  ASSERT_EQ(codec_.reset(), S_OK);
  ASSERT_EQ(codec_.seek(0), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 1u);
  ASSERT_EQ(loadHeader(), S_OK);
  EXPECT_EQ(codec_.countedStrings(), 0u);
}

// ---- Argument checks and stream failures ------------------------------------------------------

TEST_F(HeaderReaderTest, LoadHeaderRejectsNullArgumentsAndMissingStreamWithoutTouchingAnything) {
  bind({0x40, 0x0C, 0x02, 0x00, 0x07});
  // A count of 3 would cause a visible skip and a changed count if the argument checks came after
  // any work.
  codec_.setUnreadCount(3);
  EXPECT_EQ(codec_.loadHeader(nullptr, &isEnd_), E_UNEXPECTED);
  EXPECT_EQ(codec_.loadHeader(&hdr_, nullptr), E_UNEXPECTED);
  EXPECT_EQ(isEnd_, 7);
  expectHeader(hdr_, {0xABCD, 0xABCD, 0xABCDABCD, 0xABCDABCD});
  EXPECT_EQ(stream_->seeks().size(), 1u);
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);
  EXPECT_EQ(codec_.unreadCount(), 3);

  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(loadHeader(), E_UNEXPECTED);
  EXPECT_EQ(isEnd_, 7);
  expectHeader(hdr_, {0xABCD, 0xABCD, 0xABCDABCD, 0xABCDABCD});
}

// readHeader can be called without loadHeader, so it makes the same checks itself, before the
// first read and before either output is written.
TEST_F(HeaderReaderTest, ReadHeaderRejectsNullArgumentsAndMissingStream) {
  bind({0x40, 0x0C, 0x02, 0x00, 0x07});
  EXPECT_EQ(codec_.readHeader(nullptr, &isEnd_), E_UNEXPECTED);
  EXPECT_EQ(isEnd_, 7);
  EXPECT_EQ(codec_.readHeader(&hdr_, nullptr), E_UNEXPECTED);
  expectHeader(hdr_, {0xABCD, 0xABCD, 0xABCDABCD, 0xABCDABCD});
  EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);

  ASSERT_EQ(codec_.close(), S_OK);
  EXPECT_EQ(readHeader(), E_UNEXPECTED);
  expectHeader(hdr_, {0xABCD, 0xABCD, 0xABCDABCD, 0xABCDABCD});
}

// Seek 2 is the position query and seek 3 the skip. The header is zeroed and the flag cleared
// before either can fail, and the count keeps its 2 because the stream has not moved.
TEST_F(HeaderReaderTest, FailingSeekIsReturnedWithZeroedHeaderAndCountUnchanged) {
  for (int failingSeek : {2, 3}) {  // the first Seek is init's rewind
    SCOPED_TRACE(failingSeek);
    bind({0x40, 0x0C, 0x02, 0x00, 0x07});
    stream_->failOn(StreamCall::Seek, STG_E_SEEKERROR, failingSeek);
    codec_.setUnreadCount(2);
    hdr_ = filledHeader();
    isEnd_ = 7;
    EXPECT_EQ(loadHeader(), STG_E_SEEKERROR);
    expectHeader(hdr_, {0, 0, 0, 0});
    EXPECT_EQ(isEnd_, VARIANT_FALSE);
    EXPECT_EQ(codec_.unreadCount(), 2);
    EXPECT_EQ(stream_->callCount(StreamCall::Read), 0);
  }
}

struct FieldFailureCase {
  const char* name;
  std::vector<BYTE> bytes;
  // Which Read call fails, counted from 1: the header word is the first, and each further field
  // the header announces takes one more.
  int failingRead;
  HRESULT status;
  Header expected;   // what loadHeader leaves, after zeroing the fields
  LONGLONG unread;   // minus the header bytes read before the failure
};
void PrintTo(const FieldFailureCase& c, std::ostream* os) { *os << c.name; }

class HeaderReaderFieldFailureTest : public HeaderReaderTest, public ::testing::WithParamInterface<FieldFailureCase> {};

// A failed read adds nothing to headerLength and takes nothing from the count, so the two stay
// opposite: in OneByteLength the header word and schema word have been read, headerLength is 4 and
// the count 0 - 4 = -4.
TEST_P(HeaderReaderFieldFailureTest, ReturnsTheLoadsStatusWithFieldsDecodedSoFar) {
  const FieldFailureCase& c = GetParam();
  bind(c.bytes);
  stream_->failOn(StreamCall::Read, kStreamFault, c.failingRead);
  EXPECT_EQ(loadHeader(), c.status);
  expectHeader(hdr_, c.expected);
  EXPECT_EQ(codec_.unreadCount(), c.unread);
}

INSTANTIATE_TEST_SUITE_P(
    HeaderReader, HeaderReaderFieldFailureTest,
    ::testing::Values(
        FieldFailureCase{"HeaderWord", {0x40, 0x0C, 0x02}, 1, kStreamFault, {0, 0, 0, 0}, 0},
        FieldFailureCase{"TypeWord", {0x44, 0x00, 0x07, 0xD0, 0x02}, 2, kStreamFault, {0, 0, 0, 2}, -2},
        FieldFailureCase{"SchemaWord", {0x60, 0x0C, 0x05, 0x51, 0x02}, 2, kStreamFault, {12, 0, 0, 2}, -2},
        FieldFailureCase{"OneByteLength", {0x60, 0x0C, 0x05, 0x51, 0x02}, 3, kStreamFault, {12, 0x0551, 0, 4}, -4},
        FieldFailureCase{"TwoByteLength", {0x80, 0x0C, 0x01, 0x00}, 2, kStreamFault, {12, kDefaultSchema, 0, 2}, -2},
        // loadULong turns any stream failure into E_FAIL.
        FieldFailureCase{"FourByteLength", {0xC0, 0x0C, 0x00, 0x00, 0x01, 0x00}, 2, E_FAIL,
                         {12, kDefaultSchema, 0, 2}, -2}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed header read the count matches the position, so a retry decodes the same header
// instead of skipping the stale rest of the previous body a second time.
TEST_F(HeaderReaderTest, RetryAfterFailedHeaderReadDecodesTheSameHeader) {
  // The first header takes two Reads (header word, length), so the second one's header word is
  // Read 3 and its schema word Read 4.
  bind({0x40, 0x0C, 0x02, 0x00, 0x07, 0x60, 0x0D, 0x05, 0x51, 0x00});
  ASSERT_EQ(loadHeader(), S_OK);
  stream_->failOn(StreamCall::Read, kStreamFault, 4);  // the second header's schema word
  ASSERT_EQ(loadHeader(), kStreamFault);
  // Skipping the first body brought the count to 0, and the two header bytes read since make it
  // -2, so the retry seeks from 7 back to 5.
  EXPECT_EQ(codec_.unreadCount(), -2);

  stream_->clearFaults();
  ASSERT_EQ(loadHeader(), S_OK);
  expectHeader(hdr_, {13, 0x0551, 0, 5});
  EXPECT_EQ(stream_->position(), 10u);
}

TEST_F(HeaderReaderTest, StreamSuccessCodesDoNotReachTheHost) {
  bind({0x60, 0x0C, 0x05, 0x51, 0x02, 0x00, 0x07});
  // The severity bit is clear, so this counts as success though it is not S_OK; the codec has to
  // test for failure instead of comparing with S_OK, and return S_OK itself.
  stream_->readSuccessCode(static_cast<HRESULT>(0x00030001));
  ASSERT_EQ(loadHeader(), S_OK);
  expectHeader(hdr_, {12, 0x0551, 2, 5});
  EXPECT_EQ(isEnd_, VARIANT_FALSE);
}

// ---- Internal calls go through the object's own entries ---------------------------------------

class CountingCodec final : public InertCodec {
 public:
  // The qualified call runs the base version; an unqualified one would dispatch back here and
  // never end. The overrides below count and forward in the same way.
  HRESULT STDMETHODCALLTYPE readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) override {
    ++readHeaderCalls;
    return Codec::readHeader(hdr, vbIsEnd);
  }
  HRESULT STDMETHODCALLTYPE loadUShort(USHORT* aVal, VARIANT_BOOL* vbIsEnd) override {
    ++ushortCalls;
    return Codec::loadUShort(aVal, vbIsEnd);
  }
  HRESULT STDMETHODCALLTYPE loadByte(BYTE* aVal, VARIANT_BOOL* vbIsEnd) override {
    ++byteCalls;
    return Codec::loadByte(aVal, vbIsEnd);
  }
  HRESULT STDMETHODCALLTYPE loadULong(ULONG* aVal, VARIANT_BOOL* vbIsEnd) override {
    ++ulongCalls;
    return Codec::loadULong(aVal, vbIsEnd);
  }

  int readHeaderCalls = 0;
  int ushortCalls = 0;
  int byteCalls = 0;
  int ulongCalls = 0;
};

// The overrides count only if the codec calls its own virtual methods, so replacing such a call by
// a direct one fails this test. The first record uses the word and byte loads; the second starts
// at offset 7 + 3 = 10 and announces a four-byte length, which goes through loadULong.
TEST(HeaderReaderDispatch, HeaderFieldsAreReadThroughTheObjectsOwnEntries) {
  FaultStream stream({0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x03, 0x41, 0x42, 0x00, 0xC0, 0x01, 0, 0, 0, 0});
  CountingCodec codec;
  ASSERT_EQ(codec.init(&stream), S_OK);
  QERNHeaderDataTag hdr{};
  VARIANT_BOOL isEnd = VARIANT_FALSE;
  ASSERT_EQ(codec.loadHeader(&hdr, &isEnd), S_OK);
  EXPECT_EQ(codec.readHeaderCalls, 1);
  EXPECT_EQ(codec.ushortCalls, 3);  // header word, type word, schema word
  EXPECT_EQ(codec.byteCalls, 1);
  ASSERT_EQ(codec.loadHeader(&hdr, &isEnd), S_OK);
  EXPECT_EQ(codec.ulongCalls, 1);
  EXPECT_EQ(hdr.recordType, 1);
}

}  // namespace
}  // namespace qern::testing
