// Scalar saves: the exact bytes of every value kind, the missing-body and null-block rules, read-back.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_stream.h"
#include "support/misreporting_stream.h"
#include "support/test_codec.h"
#include "support/written_bytes.h"

namespace {

using qern::testing::FaultStream;
using qern::testing::MisreportingStream;
using qern::testing::StreamCall;
using qern::testing::TestCodec;
using qern::testing::writtenBytes;
using Bytes = std::vector<BYTE>;

// A record of type 1 with the default schema around a body shorter than 256 bytes.
Bytes recordOf(const Bytes& body) {
  Bytes record{0x40, 0x01, static_cast<BYTE>(body.size())};
  if (body.empty()) record = {0x00, 0x01};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

struct EncodingCase {
  std::string name;
  std::function<HRESULT(TestCodec&)> save;
  Bytes body;
};

TEST(ValueWriter, EncodesEachValueKind) {
  static BYTE block[] = {'x', 'y', 'z'};
  const std::vector<EncodingCase> cases = {
      {"saveByte", [](TestCodec& c) { return c.saveByte(0xAB); }, {0xAB}},
      {"saveChar", [](TestCodec& c) { return c.saveChar('A'); }, {0x41}},
      {"saveSChar -1", [](TestCodec& c) { return c.saveSChar(-1); }, {0xFF}},
      {"saveSChar -128", [](TestCodec& c) { return c.saveSChar(-128); }, {0x80}},
      {"saveShort -2", [](TestCodec& c) { return c.saveShort(-2); }, {0xFF, 0xFE}},
      {"saveUShort", [](TestCodec& c) { return c.saveUShort(0x1234); }, {0x12, 0x34}},
      {"saveLong -2", [](TestCodec& c) { return c.saveLong(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"saveLong", [](TestCodec& c) { return c.saveLong(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
      {"saveULong 1", [](TestCodec& c) { return c.saveULong(1); }, {0x00, 0x00, 0x00, 0x01}},
      {"saveULong max", [](TestCodec& c) { return c.saveULong(0xFFFFFFFF); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"saveDouble 1.0", [](TestCodec& c) { return c.saveDouble(1.0); },
       {0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"saveDouble -2.5", [](TestCodec& c) { return c.saveDouble(-2.5); },
       {0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"saveDouble 0.1", [](TestCodec& c) { return c.saveDouble(0.1); },
       {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
      {"saveBlock", [](TestCodec& c) { return c.saveBlock(block, sizeof block); }, {'x', 'y', 'z'}},
      {"saveBlock empty", [](TestCodec& c) { return c.saveBlock(block, 0); }, {}},
      {"save16_8 5", [](TestCodec& c) { return c.save16_8(5); }, {0x05}},
      {"save16_8 127", [](TestCodec& c) { return c.save16_8(127); }, {0x7F}},
      {"save16_8 128", [](TestCodec& c) { return c.save16_8(128); }, {0x80, 0x80}},
      {"save16_8 300", [](TestCodec& c) { return c.save16_8(300); }, {0x81, 0x2C}},
      {"save16_8 32767", [](TestCodec& c) { return c.save16_8(32767); }, {0xFF, 0xFF}},
      {"save16_8 -1", [](TestCodec& c) { return c.save16_8(-1); }, {0x00}},
      {"save16_8 min", [](TestCodec& c) { return c.save16_8(SHRT_MIN); }, {0x00}},
      {"save32_16 5", [](TestCodec& c) { return c.save32_16(5); }, {0x00, 0x05}},
      {"save32_16 32767", [](TestCodec& c) { return c.save32_16(32767); }, {0x7F, 0xFF}},
      {"save32_16 32768", [](TestCodec& c) { return c.save32_16(32768); }, {0x80, 0x00, 0x80, 0x00}},
      {"save32_16 max", [](TestCodec& c) { return c.save32_16(2147483647); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"save32_16 -7", [](TestCodec& c) { return c.save32_16(-7); }, {0x00, 0x00}},
      {"save32_16 min", [](TestCodec& c) { return c.save32_16(INT_MIN); }, {0x00, 0x00}},
      {"saveEnum 200", [](TestCodec& c) { return c.saveEnum(200); }, {0x80, 0xC8}},
      {"saveEnum 65541", [](TestCodec& c) { return c.saveEnum(65541); }, {0x05}},
      {"saveEnum 40000", [](TestCodec& c) { return c.saveEnum(40000); }, {0x00}},
      {"saveEnum 0x17FFF", [](TestCodec& c) { return c.saveEnum(0x17FFF); }, {0xFF, 0xFF}},
      {"saveEnum -1", [](TestCodec& c) { return c.saveEnum(-1); }, {0x00}},
      {"saveTwip -100", [](TestCodec& c) { return c.saveTwip(-100); }, {0x00, 0x00}},
      {"saveTwip 300", [](TestCodec& c) { return c.saveTwip(300); }, {0x01, 0x2C}},
      {"saveTwip 100000", [](TestCodec& c) { return c.saveTwip(100000); }, {0x80, 0x01, 0x86, 0xA0}},
      {"saveTwipPoint", [](TestCodec& c) { return c.saveTwipPoint(1, 40000); },
       {0x00, 0x01, 0x80, 0x00, 0x9C, 0x40}},
      {"saveTwipSize", [](TestCodec& c) { return c.saveTwipSize(-5, 7); }, {0x00, 0x00, 0x00, 0x07}},
      {"saveTwipRect", [](TestCodec& c) { return c.saveTwipRect(1, 2, 3, 4); },
       {0x00, 0x03, 0x00, 0x01, 0x00, 0x04, 0x00, 0x02}},
      {"saveTwipRect wide", [](TestCodec& c) { return c.saveTwipRect(32768, -1, 0, 65536); },
       {0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCodec writer;
    ASSERT_EQ(writer.initWrite(), S_OK);
    ASSERT_EQ(writer.startRecord(1, 0x0550), S_OK);
    EXPECT_EQ(c.save(writer), S_OK);
    ASSERT_EQ(writer.endRecord(), S_OK);
    EXPECT_EQ(writtenBytes(writer), recordOf(c.body));
  }
}

// A long run of compact twips of both widths, after 0 to 3 other bytes, so that the end of the tree's
// block falls before each kind of value somewhere as the tree grows: each value keeps its own width.
TEST(ValueWriter, CompactTwipsKeepTheirWidthsAsTheTreeGrows) {
  for (int lead = 0; lead < 4; ++lead) {
    SCOPED_TRACE(lead);
    TestCodec writer;
    ASSERT_EQ(writer.initWrite(), S_OK);
    ASSERT_EQ(writer.startRecord(1, 0x0550), S_OK);
    Bytes body(static_cast<size_t>(lead), 0xEE);
    for (int i = 0; i < lead; ++i) ASSERT_EQ(writer.saveByte(0xEE), S_OK);
    uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
      state = state * 1103515245u + 12345u;
      // About half of the values need the four-byte form.
      const auto value = static_cast<uint32_t>((state >> 8) % 70000);
      ASSERT_EQ(writer.saveTwip(static_cast<LONG>(value)), S_OK);
      if (value < 0x8000) {
        body.insert(body.end(), {static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)});
      } else {
        body.insert(body.end(), {static_cast<BYTE>(0x80 | (value >> 24)), static_cast<BYTE>(value >> 16),
                                 static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)});
      }
    }
    ASSERT_EQ(writer.endRecord(), S_OK);
    Bytes expected{0x80, 0x01, static_cast<BYTE>(body.size() >> 8), static_cast<BYTE>(body.size())};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(writtenBytes(writer), expected);
  }
}

TEST(ValueWriter, ValuesFollowOneAnotherInCallOrder) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x01), S_OK);
  ASSERT_EQ(codec.saveUShort(0x0203), S_OK);
  ASSERT_EQ(codec.save16_8(200), S_OK);
  ASSERT_EQ(codec.saveULong(0x04050607), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), recordOf({0x01, 0x02, 0x03, 0x80, 0xC8, 0x04, 0x05, 0x06, 0x07}));
}

// A frame whose body could not be created: every writer refuses, and saveBlock checks its pointer first.
TEST(ValueWriter, WithoutABodyEveryWriterAnswersUnexpected) {
  BYTE block[] = {1, 2};
  const std::vector<std::pair<std::string, std::function<HRESULT(TestCodec&)>>> writers = {
      {"saveByte", [](TestCodec& c) { return c.saveByte(1); }},
      {"saveChar", [](TestCodec& c) { return c.saveChar(1); }},
      {"saveSChar", [](TestCodec& c) { return c.saveSChar(1); }},
      {"saveShort", [](TestCodec& c) { return c.saveShort(1); }},
      {"saveUShort", [](TestCodec& c) { return c.saveUShort(1); }},
      {"saveLong", [](TestCodec& c) { return c.saveLong(1); }},
      {"saveULong", [](TestCodec& c) { return c.saveULong(1); }},
      {"saveDouble", [](TestCodec& c) { return c.saveDouble(1.0); }},
      {"saveBlock", [&](TestCodec& c) { return c.saveBlock(block, sizeof block); }},
      {"save16_8", [](TestCodec& c) { return c.save16_8(1); }},
      {"save32_16", [](TestCodec& c) { return c.save32_16(1); }},
      {"saveEnum", [](TestCodec& c) { return c.saveEnum(1); }},
      {"saveTwip", [](TestCodec& c) { return c.saveTwip(1); }},
      {"saveTwipPoint", [](TestCodec& c) { return c.saveTwipPoint(1, 2); }},
      {"saveTwipSize", [](TestCodec& c) { return c.saveTwipSize(1, 2); }},
      {"saveTwipRect", [](TestCodec& c) { return c.saveTwipRect(1, 2, 3, 4); }},
  };
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  codec.setBody(nullptr);
  for (const auto& [name, save] : writers) EXPECT_EQ(save(codec), E_UNEXPECTED) << name;
  EXPECT_EQ(codec.saveBlock(nullptr, 2), E_POINTER);
  EXPECT_EQ(codec.saveBlock(nullptr, 0), E_POINTER);

  // The record still closes, as an empty one.
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x01}));
}

TEST(ValueWriter, NullBlockIsRefusedAndLeavesTheBodyAlone) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(9), S_OK);
  EXPECT_EQ(codec.saveBlock(nullptr, 4), E_POINTER);
  EXPECT_EQ(codec.saveBlock(nullptr, 0), E_POINTER);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), recordOf({0x09}));
}

TEST(ValueWriter, ValuesWithoutAnOpenRecordAreAcceptedAndDropped) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  EXPECT_EQ(codec.saveULong(0x11111111), S_OK);
  EXPECT_EQ(codec.saveTwipRect(1, 2, 3, 4), S_OK);
  EXPECT_TRUE(writtenBytes(codec).empty());
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x01}));
}

TEST(ValueWriter, ReadsBackThroughTheMatchingLoads) {
  TestCodec writer;
  ASSERT_EQ(writer.initWrite(), S_OK);
  ASSERT_EQ(writer.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(writer.saveShort(-2), S_OK);
  ASSERT_EQ(writer.saveLong(-123456), S_OK);
  ASSERT_EQ(writer.saveDouble(-2.5), S_OK);
  ASSERT_EQ(writer.save16_8(300), S_OK);
  ASSERT_EQ(writer.save32_16(-7), S_OK);
  ASSERT_EQ(writer.saveEnum(65541), S_OK);
  ASSERT_EQ(writer.saveTwip(100000), S_OK);
  ASSERT_EQ(writer.saveTwipRect(1, 2, 3, 40000), S_OK);
  ASSERT_EQ(writer.endRecord(), S_OK);
  Bytes bytes = writtenBytes(writer);

  TestCodec reader;
  ASSERT_EQ(reader.initRead(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL isEnd = VARIANT_FALSE;
  ASSERT_EQ(reader.loadHeader(&header, &isEnd), S_OK);
  ASSERT_EQ(header.recordType, 1);
  SHORT s = 0;
  EXPECT_EQ(reader.loadShort(&s, &isEnd), S_OK);
  EXPECT_EQ(s, -2);
  LONG l = 0;
  EXPECT_EQ(reader.loadLong(&l, &isEnd), S_OK);
  EXPECT_EQ(l, -123456);
  DOUBLE d = 0;
  EXPECT_EQ(reader.loadDouble(&d, &isEnd), S_OK);
  EXPECT_EQ(d, -2.5);
  USHORT compact16 = 0;
  EXPECT_EQ(reader.load8_16(&compact16, &isEnd), S_OK);
  EXPECT_EQ(compact16, 300);
  ULONG compact32 = 1;
  EXPECT_EQ(reader.load16_32(&compact32, &isEnd), S_OK);
  EXPECT_EQ(compact32, 0u);
  INT e = 0;
  EXPECT_EQ(reader.loadEnum(&e, &isEnd), S_OK);
  EXPECT_EQ(e, 5);
  LONG twip = 0;
  EXPECT_EQ(reader.loadTwip(&twip, &isEnd), S_OK);
  EXPECT_EQ(twip, 100000);
  LONG top = 0, bottom = 0, left = 0, right = 0;
  EXPECT_EQ(reader.loadTwipRect(&top, &bottom, &left, &right, &isEnd), S_OK);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 2);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(right, 40000);
  EXPECT_EQ(isEnd, VARIANT_FALSE);
  ULONG unread = 1;
  EXPECT_EQ(reader.UnreadBytesForCurRec(&unread), S_OK);
  EXPECT_EQ(unread, 0u);
}

// A record open on a FaultStream body, so that each value's Writes can be seen and made to fail.
class ValueWriterOnFaultStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
    codec.setBody(&body);
  }
  void TearDown() override {
    codec.setBody(nullptr);
    EXPECT_EQ(body.refCount(), 1);
  }
  FaultStream body;
  TestCodec codec;
};

struct SingleWriteCase {
  std::string name;
  std::function<HRESULT(TestCodec&)> save;
  Bytes bytes;
};

const std::vector<SingleWriteCase>& singleWriteCases() {
  static const std::vector<SingleWriteCase> cases = {
      {"saveByte", [](TestCodec& c) { return c.saveByte(0x12); }, {0x12}},
      {"saveSChar", [](TestCodec& c) { return c.saveSChar(-2); }, {0xFE}},
      {"saveShort", [](TestCodec& c) { return c.saveShort(0x1234); }, {0x12, 0x34}},
      {"saveULong", [](TestCodec& c) { return c.saveULong(0x12345678); }, {0x12, 0x34, 0x56, 0x78}},
      {"saveLong", [](TestCodec& c) { return c.saveLong(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"saveDouble", [](TestCodec& c) { return c.saveDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"save16_8 short", [](TestCodec& c) { return c.save16_8(1); }, {0x01}},
      {"save16_8 long", [](TestCodec& c) { return c.save16_8(0x1234); }, {0x92, 0x34}},
      {"save32_16 short", [](TestCodec& c) { return c.save32_16(0x1234); }, {0x12, 0x34}},
      {"save32_16 long", [](TestCodec& c) { return c.save32_16(0x12345678); }, {0x92, 0x34, 0x56, 0x78}},
      {"saveEnum", [](TestCodec& c) { return c.saveEnum(0x1234); }, {0x92, 0x34}},
      {"saveTwip", [](TestCodec& c) { return c.saveTwip(0x12345678); }, {0x92, 0x34, 0x56, 0x78}},
  };
  return cases;
}

TEST_F(ValueWriterOnFaultStream, EachValueIsOneWriteOfItsFinalWidth) {
  Bytes expected;
  int writes = 0;
  for (const SingleWriteCase& c : singleWriteCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.save(codec), S_OK);
    EXPECT_EQ(body.callCount(StreamCall::Write), ++writes);
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(body.bytes(), expected);
  }
}

TEST(ValueWriterFaults, FailingAndShortWrites) {
  for (const SingleWriteCase& c : singleWriteCases()) {
    SCOPED_TRACE(c.name);
    {
      FaultStream body;
      TestCodec codec;
      codec.setBody(&body);
      body.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
      EXPECT_EQ(c.save(codec), STG_E_MEDIUMFULL);
      EXPECT_TRUE(body.bytes().empty());
      codec.setBody(nullptr);
    }
    if (c.bytes.size() > 1) {
      FaultStream body;
      TestCodec codec;
      codec.setBody(&body);
      body.writeCap(1);
      EXPECT_EQ(c.save(codec), E_OUTOFMEMORY);
      EXPECT_EQ(body.bytes(), Bytes(c.bytes.begin(), c.bytes.begin() + 1));  // what got in stays
      codec.setBody(nullptr);
    }
    {
      // A success code other than S_OK is not passed on.
      FaultStream inner;
      MisreportingStream body(inner);
      body.writeSuccessCode(S_FALSE);
      TestCodec codec;
      codec.setBody(&body);
      EXPECT_EQ(c.save(codec), S_OK);
      EXPECT_EQ(inner.bytes(), c.bytes);
      codec.setBody(nullptr);
    }
  }
}

TEST_F(ValueWriterOnFaultStream, BlockStatusRows) {
  BYTE block[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(codec.saveBlock(block, sizeof block), S_OK);
  EXPECT_EQ(body.callCount(StreamCall::Write), 1);

  body.writeCap(2);
  EXPECT_EQ(codec.saveBlock(block, sizeof block), E_OUTOFMEMORY);
  EXPECT_EQ(body.bytes(), (Bytes{1, 2, 3, 4, 5, 1, 2}));

  // None of a non-empty block taken under a success status is still a failure.
  body.writeCap(0);
  EXPECT_EQ(codec.saveBlock(block, sizeof block), E_OUTOFMEMORY);

  body.writeCap(0xFFFFFFFFu);
  body.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
  EXPECT_EQ(codec.saveBlock(block, sizeof block), STG_E_MEDIUMFULL);
  EXPECT_EQ(codec.saveBlock(block, 0), STG_E_MEDIUMFULL);
  EXPECT_EQ(body.bytes(), (Bytes{1, 2, 3, 4, 5, 1, 2}));
}

TEST(ValueWriterFaults, BlockPassesTheStreamsSuccessCodeOn) {
  FaultStream inner;
  MisreportingStream body(inner);
  body.writeSuccessCode(S_FALSE);
  TestCodec codec;
  codec.setBody(&body);
  BYTE block[] = {7, 8};
  EXPECT_EQ(codec.saveBlock(block, sizeof block), S_FALSE);
  EXPECT_EQ(codec.saveBlock(block, 0), S_FALSE);
  EXPECT_EQ(inner.bytes(), (Bytes{7, 8}));
  codec.setBody(nullptr);
  EXPECT_EQ(body.refCount(), 1);
}

struct CompositeFaultCase {
  std::string name;
  std::function<HRESULT(TestCodec&)> save;
  int failingWrite;  // from 1
  HRESULT status;
  Bytes kept;
};

TEST(ValueWriterFaults, PairsAndRectanglesReportTheirComponents) {
  const HRESULT kFault = STG_E_MEDIUMFULL;
  auto point = [](TestCodec& c) { return c.saveTwipPoint(1, 2); };
  auto size = [](TestCodec& c) { return c.saveTwipSize(1, 2); };
  auto rect = [](TestCodec& c) { return c.saveTwipRect(1, 2, 3, 4); };
  const std::vector<CompositeFaultCase> cases = {
      {"point x", point, 1, E_FAIL, {}},
      {"point y", point, 2, kFault, {0x00, 0x01}},
      {"size cx", size, 1, E_FAIL, {}},
      {"size cy", size, 2, kFault, {0x00, 0x01}},
      {"rect left", rect, 1, E_FAIL, {}},
      {"rect top", rect, 2, E_FAIL, {0x00, 0x03}},
      {"rect right", rect, 3, E_FAIL, {0x00, 0x03, 0x00, 0x01}},
      {"rect bottom", rect, 4, kFault, {0x00, 0x03, 0x00, 0x01, 0x00, 0x04}},
  };
  for (const CompositeFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultStream body;
    TestCodec codec;
    codec.setBody(&body);
    body.failOn(StreamCall::Write, kFault, c.failingWrite);
    EXPECT_EQ(c.save(codec), c.status);
    EXPECT_EQ(body.bytes(), c.kept);
    EXPECT_EQ(body.callCount(StreamCall::Write), c.failingWrite);
    codec.setBody(nullptr);
  }
}

TEST(ValueWriterFaults, AShortLastComponentIsOutOfMemory) {
  FaultStream body;
  TestCodec codec;
  codec.setBody(&body);
  body.writeCap(2);
  EXPECT_EQ(codec.saveTwipPoint(1, 40000), E_OUTOFMEMORY);
  EXPECT_EQ(codec.saveTwipRect(1, 2, 40000, 4), E_FAIL);
  // x whole, y cut short; then the rectangle's first component, left, cut short.
  EXPECT_EQ(body.bytes(), (Bytes{0x00, 0x01, 0x80, 0x00, 0x80, 0x00}));
  codec.setBody(nullptr);
}

}  // namespace
