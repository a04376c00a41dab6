// Record writing: header layouts, nesting, the write-side state machine, getWriteBuf and body ownership.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/memory_stream_state.h"
#include "support/fault_stream.h"
#include "support/misreporting_stream.h"
#include "support/test_codec.h"
#include "support/written_bytes.h"

namespace {

using qern::testing::FaultStream;
using qern::testing::MisreportingStream;
using qern::testing::SeekArgs;
using qern::testing::StreamCall;
using qern::testing::TestCodec;
using qern::testing::writtenBytes;
using Bytes = std::vector<BYTE>;

// The number of references an object holds, read without changing it.
ULONG refCount(IUnknown* object) {
  // AddRef comes first because Release returns the count left after it: the pair brings the count
  // back to where it was and yields that number. With Release first, an object held once would be
  // gone before it could be counted.
  object->AddRef();
  return object->Release();
}

ULONGLONG streamSize(IStream* stream) {
  // Zeroed so that a failed Stat yields a size of 0 instead of stack garbage. The check is an
  // EXPECT because gtest's ASSERT macros return void and cannot stand in a function that returns a
  // value.
  STATSTG stat{};
  // STATFLAG_NONAME keeps Stat from allocating a name that would then have to be freed here.
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  return stat.cbSize.QuadPart;
}

ULONGLONG streamPosition(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  // A move of zero from the current position reports where the stream stands without shifting it,
  // so this can be called between writes.
  EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
  return position.QuadPart;
}

// Appends `length` bytes of 0x5A to the open record, so filler is easy to tell from header bytes
// in the expected streams. A failed ASSERT leaves only this helper; the calling test goes on.
void saveFiller(TestCodec& codec, ULONG length) {
  std::vector<BYTE> filler(length, 0x5A);
  ASSERT_EQ(codec.saveBlock(filler.data(), length), S_OK);
}

// Opens, fills and closes one record at whatever nesting level is current, so it serves for
// outermost records and for children alike.
void writeRecord(TestCodec& codec, USHORT type, USHORT schema, ULONG bodyLength) {
  ASSERT_EQ(codec.startRecord(type, schema), S_OK);
  // A length of 0 makes no save call at all, so an empty record is one into which nothing was
  // written.
  if (bodyLength) saveFiller(codec, bodyLength);
  ASSERT_EQ(codec.endRecord(), S_OK);
}

class RecordWriterTest : public ::testing::Test {
 protected:
  // Binds a main stream for writing before the test body runs. If this ASSERT fails, gtest skips
  // the body, so the tests can rely on the stream being there.
  void SetUp() override { ASSERT_EQ(codec.initWrite(), S_OK); }
  TestCodec codec;
};

// One row of the layout table: `write` drives a new codec, then the stream's exact size and its
// first bytes are compared. Checking only the start lets a 70000-byte body be described by its
// header and one filler byte.
struct LayoutCase {
  std::string name;
  std::function<void(TestCodec&)> write;
  Bytes expectedStart;  // the whole stream unless expectedSize says more
  ULONGLONG expectedSize;
};

// The rows pin the header down to its bits. A big-endian word comes first: two top bits for the
// length form (0 none, 1 one byte, 2 two bytes, 3 four bytes), 0x2000 when a schema follows,
// 0x0400 when the type follows as a word of its own, otherwise the type in the low ten bits. Then
// come type, schema and length, as far as they are present. Schema 0x0550 is the one left
// unwritten.
TEST_F(RecordWriterTest, HeaderLayoutsAndNesting) {
  BYTE abc[] = {'a', 'b', 'c', 0};
  BYTE ab[] = {'A', 'B', 0};
  const std::vector<LayoutCase> cases = {
      {"unsigned short 7",
       [](TestCodec& c) {
         // Type 12 with two body bytes gives 0x4000 | 0x000C, then the length 02, then 00 07. The
         // lambdas ignore the status codes; a failed call shows up as differing bytes.
         c.startRecord(12, 0x0550);
         c.saveUShort(7);
         c.endRecord();
       },
       {0x40, 0x0C, 0x02, 0x00, 0x07}, 5},
      {"own schema",
       [](TestCodec& c) {
         // 0x0551 is not the schema left out, so bit 0x2000 is added, giving 0x600C, and 05 51
         // stands between the first word and the length.
         c.startRecord(12, 0x0551);
         c.saveUShort(7);
         c.endRecord();
       },
       {0x60, 0x0C, 0x05, 0x51, 0x02, 0x00, 0x07}, 7},
      {"nested string record",
       [&](TestCodec& c) {
         // The child takes 3 header bytes and 4 body bytes, so the parent's length is 2 + 7 = 9: a
         // parent counts its children's headers as its own body.
         c.startRecord(12, 0x0550);
         c.saveUShort(7);
         c.startRecord(13, 0x0550);
         c.saveBlock(abc, sizeof abc);
         c.endRecord();
         c.endRecord();
       },
       {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00}, 12},
      {"extended type with schema",
       [&](TestCodec& c) {
         // 2000 does not fit in ten bits. The first word is 0x4000 | 0x2000 | 0x0400 = 0x6400, and
         // the type follows as 07 D0, ahead of the schema.
         c.startRecord(2000, 0x0551);
         c.saveBlock(ab, sizeof ab);
         c.endRecord();
       },
       {0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x03, 0x41, 0x42, 0x00}, 10},
      {"extended type, empty", [](TestCodec& c) { writeRecord(c, 2000, 0x0550, 0); }, {0x04, 0x00, 0x07, 0xD0}, 4},
      {"type 5, empty", [](TestCodec& c) { writeRecord(c, 5, 0x0550, 0); }, {0x00, 0x05}, 2},
      {"type 7, empty", [](TestCodec& c) { writeRecord(c, 7, 0x0550, 0); }, {0x00, 0x07}, 2},
      {"type 1023 is short", [](TestCodec& c) { writeRecord(c, 1023, 0x0550, 0); }, {0x03, 0xFF}, 2},
      {"type 1024 is extended", [](TestCodec& c) { writeRecord(c, 1024, 0x0550, 0); }, {0x04, 0x00, 0x04, 0x00}, 4},
      {"type 65535", [](TestCodec& c) { writeRecord(c, 65535, 0x0550, 0); }, {0x04, 0x00, 0xFF, 0xFF}, 4},
      {"schema 0x0551, empty", [](TestCodec& c) { writeRecord(c, 5, 0x0551, 0); }, {0x20, 0x05, 0x05, 0x51}, 4},
      {"schema 0x8000, empty", [](TestCodec& c) { writeRecord(c, 1, 0x8000, 0); }, {0x20, 0x01, 0x80, 0x00}, 4},
      {"nested empty record",
       [](TestCodec& c) {
         // The parent writes no value of its own, yet its length is 2, because the empty child's
         // header word is its body.
         c.startRecord(1, 0x0550);
         writeRecord(c, 2, 0x0550, 0);
         c.endRecord();
       },
       {0x40, 0x01, 0x02, 0x00, 0x02}, 5},
      {"extended type, 300-byte body", [](TestCodec& c) { writeRecord(c, 2000, 0x0550, 300); },
       {0x84, 0x00, 0x07, 0xD0, 0x01, 0x2C, 0x5A}, 306},
      {"1-byte body", [](TestCodec& c) { writeRecord(c, 3, 0x0550, 1); }, {0x40, 0x03, 0x01, 0x5A}, 4},
      {"255-byte body", [](TestCodec& c) { writeRecord(c, 3, 0x0550, 255); }, {0x40, 0x03, 0xFF, 0x5A}, 3 + 255},
      {"256-byte body", [](TestCodec& c) { writeRecord(c, 3, 0x0550, 256); }, {0x80, 0x03, 0x01, 0x00, 0x5A}, 4 + 256},
      {"65535-byte body", [](TestCodec& c) { writeRecord(c, 3, 0x0550, 65535); },
       {0x80, 0x03, 0xFF, 0xFF, 0x5A}, 4 + 65535},
      {"65536-byte body", [](TestCodec& c) { writeRecord(c, 3, 0x0550, 65536); },
       {0xC0, 0x03, 0x00, 0x01, 0x00, 0x00, 0x5A}, 6 + 65536},
      {"4-byte length with schema and extended type", [](TestCodec& c) { writeRecord(c, 4096, 0x0001, 70000); },
       {0xE4, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x01, 0x11, 0x70, 0x5A}, 10 + 70000},
      {"values around a nested record",
       [](TestCodec& c) {
         // Values may be saved on both sides of a child. The child is 40 02 01 AA, four bytes, so
         // the parent's length is 2 + 4 + 2 = 8, and 03 04 must land behind the child.
         c.startRecord(1, 0x0550);
         c.saveUShort(0x0102);
         c.startRecord(2, 0x0550);
         c.saveByte(0xAA);
         c.endRecord();
         c.saveUShort(0x0304);
         c.endRecord();
       },
       {0x40, 0x01, 0x08, 0x01, 0x02, 0x40, 0x02, 0x01, 0xAA, 0x03, 0x04}, 11},
      {"three levels and siblings",
       [](TestCodec& c) {
         // Type 3 is 4 bytes long, so type 2 has length 4 and takes 7 bytes; with the empty type 4
         // behind it, type 1 has length 9. Type 5 opens after type 1 has closed and so follows it
         // at the outermost level.
         c.startRecord(1, 0x0550);
         c.startRecord(2, 0x0550);
         c.startRecord(3, 0x0550);
         c.saveByte(0x33);
         c.endRecord();
         c.endRecord();
         writeRecord(c, 4, 0x0550, 0);
         c.endRecord();
         writeRecord(c, 5, 0x0550, 0);
       },
       {0x40, 0x01, 0x09, 0x40, 0x02, 0x04, 0x40, 0x03, 0x01, 0x33, 0x00, 0x04, 0x00, 0x05}, 14},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new codec per row, so that nothing left by one layout can reach the next; the fixture's
    // own codec stays idle here.
    TestCodec writer;
    ASSERT_EQ(writer.initWrite(), S_OK);
    c.write(writer);
    const Bytes bytes = writtenBytes(writer);
    // This has to be an ASSERT: the next line steps expectedStart.size() bytes into the vector and
    // would run past the end of a shorter one.
    ASSERT_EQ(bytes.size(), c.expectedSize);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.expectedStart.size()), c.expectedStart);
    // The rows close what they open, so no suspended parent may remain and the current frame must
    // be shut.
    EXPECT_EQ(writer.stack().count(), 0);
    EXPECT_EQ(writer.current().open, 0u);
  }
}

TEST_F(RecordWriterTest, LongBodiesArriveWhole) {
  std::vector<BYTE> body(70000);
  // The multiplier alone would repeat the same 256 bytes over and over. Adding i / 256 shifts each
  // block by one, so byte 0 is 0 and byte 256 is 1, and a block copied to a neighbouring place is
  // noticed.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<BYTE>(i * 7 + i / 256);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.startRecord(2, 0x0550), S_OK);
  ASSERT_EQ(codec.saveBlock(body.data(), static_cast<ULONG>(body.size())), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);

  const Bytes bytes = writtenBytes(codec);
  // Outer header (6) + inner header (6) + body.
  ASSERT_EQ(bytes.size(), 12 + body.size());
  // The inner body of 70000 bytes is 0x11170, too long for two length bytes, so the header takes
  // the four-byte form. The outer body adds the inner header's 6 bytes: 70006 is 0x11176.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
            (Bytes{0xC0, 0x01, 0x00, 0x01, 0x11, 0x76, 0xC0, 0x02, 0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), body);
}

// Nested records of every header length, each header right where its record starts, whatever room
// was left over ahead of it.
TEST_F(RecordWriterTest, NestedHeadersOfEveryLengthLandWhereTheirRecordsStart) {
  // One parent holds children with headers of 2, 4, 6 and 7 bytes, with a value ahead of them and
  // one behind, so a header placed even one byte off shifts everything after it.
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x11), S_OK);
  writeRecord(codec, 2, 0x0550, 0);
  writeRecord(codec, 3, 0x0550, 256);
  // This child's length depends on its own child's header: 6 + 65536 is 0x10006, written in four
  // bytes.
  ASSERT_EQ(codec.startRecord(4, 0x0550), S_OK);
  writeRecord(codec, 5, 0x0550, 65536);
  ASSERT_EQ(codec.endRecord(), S_OK);
  writeRecord(codec, 4096, 0x0001, 7);
  ASSERT_EQ(codec.saveByte(0x22), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);

  auto append = [](Bytes& to, const Bytes& header, size_t filler) {
    to.insert(to.end(), header.begin(), header.end());
    to.insert(to.end(), filler, 0x5A);
  };
  // The parent's body is put together by hand, child after child, so its length can be checked
  // before the parent's header is set in front.
  Bytes body{0x11};
  append(body, {0x00, 0x02}, 0);
  append(body, {0x80, 0x03, 0x01, 0x00}, 256);
  append(body, {0xC0, 0x04, 0x00, 0x01, 0x00, 0x06, 0xC0, 0x05, 0x00, 0x01, 0x00, 0x00}, 65536);
  append(body, {0x64, 0x00, 0x10, 0x00, 0x00, 0x01, 0x07}, 7);
  body.push_back(0x22);
  // Checks the expectation itself: 1 + 2 + 260 + 65548 + 14 + 1 = 65826, which is 0x10122, the
  // length in the outer header below.
  ASSERT_EQ(body.size(), 0x10122u);
  Bytes expected{0xC0, 0x01, 0x00, 0x01, 0x01, 0x22};
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(writtenBytes(codec), expected);
}

// Chains of records nested in place, each level's own bytes written ahead of its child, closed
// from the innermost out: the levels with more than 64 bytes leave gaps, so the outermost close
// moves pieces of the levels' header and own bytes (around 16 bytes, the widest moved at once)
// back over gaps of every width from none up, after a few gaps and after many.
TEST(RecordWriterGaps, ChainsOfGapsAroundTheShortPieceWidth) {
  // One suspended record of a chain. Its own bytes and its header together form the piece that may
  // have to be moved when the outermost record closes.
  struct Level {
    USHORT type;
    USHORT schema;
    ULONG ownBytes;  // written ahead of the child
  };
  // A chain is its levels plus one innermost record of type 31, which the test adds itself and
  // fills with `innermostBytes` filler bytes.
  struct ChainCase {
    std::string name;
    std::vector<Level> levels;  // outermost first
    ULONG innermostBytes;
  };
  // Builds levels that differ only in their own bytes, which run through the seven sizes from
  // `first` to `first` + 6. With first 11 and step 3 they are 11, 14, 17, 13 and so on; with
  // headers of 3 or 4 bytes that makes pieces of 14 to 21.
  auto uniform = [](size_t count, USHORT type, USHORT schema, ULONG first, ULONG step) {
    std::vector<Level> levels;
    for (size_t i = 0; i < count; ++i) levels.push_back({type, schema, static_cast<ULONG>(first + (i * step) % 7)});
    return levels;
  };
  const std::vector<ChainCase> cases = {
      // 3-byte headers, and 4-byte ones once a level's body passes 255 bytes: pieces of 14 to 21
      // bytes over gaps of 7 and 6 bytes.
      {"pieces of 14 to 21 bytes", uniform(24, 30, 0x0550, 11, 3), 70},
      {"pieces of 15 to 22 bytes, one longer each level", uniform(20, 30, 0x0550, 12, 1), 90},
      // The inner levels' records, up to 64 bytes, move back whole as they close, across the widths
      // those moves take at once; the outer ones leave gaps.
      {"small records moved back, then gaps", uniform(14, 30, 0x0550, 1, 1), 0},
      // Extended type and schema: 7- and 8-byte headers leave gaps of 3 and 2 bytes, so the pieces
      // stay within 16 bytes of where they were for longer.
      {"gaps of 2 and 3 bytes", uniform(30, 2000, 0x0551, 6, 2), 65},
      // Levels holding more than 64 KiB leave no gap at all: their 10-byte headers fill the room.
      {"gaps of no bytes", {{2000, 0x0551, 9}, {2000, 0x0551, 8}, {2000, 0x0551, 1}, {30, 0x0550, 16}}, 70000},
      {"short and long pieces in turn",
       {{30, 0x0550, 40}, {30, 0x0550, 13}, {30, 0x0550, 14}, {30, 0x0550, 100}, {30, 0x0550, 12},
        {30, 0x0550, 13}, {30, 0x0550, 1}, {30, 0x0550, 33}, {30, 0x0550, 13}, {30, 0x0550, 0}},
       66},
  };
  // Works out the expected header from the layout rules, apart from the codec. Type 2000 with
  // schema 0x0551 and a 300-byte body gives A4 00, 07 D0, 05 51, 01 2C: eight bytes.
  auto header = [](const Level& level, size_t bodySize) {
    const bool extended = level.type > 1023;
    const bool schemaDue = level.schema != 0x0550;
    // Picks the shortest length form that holds the size: 255 still takes one byte, 256 takes two,
    // 65536 takes four.
    const unsigned code = bodySize == 0 ? 0 : bodySize <= 0xFF ? 1 : bodySize <= 0xFFFF ? 2 : 3;
    Bytes out;
    auto put16 = [&](unsigned v) {
      out.push_back(static_cast<BYTE>(v >> 8));
      out.push_back(static_cast<BYTE>(v));
    };
    // An extended type leaves the ten type bits at 0x0400, which no short type can equal, since
    // those end at 1023.
    put16((code << 14) | (schemaDue ? 0x2000u : 0u) | (extended ? 0x0400u : level.type));
    if (extended) put16(level.type);
    if (schemaDue) put16(level.schema);
    // Code 3 stands for four length bytes, the other codes for their own number. The highest byte
    // goes first; with code 0 the loop starts at -1 and writes nothing, as an empty record has no
    // length field.
    for (int i = (code == 3 ? 4 : static_cast<int>(code)) - 1; i >= 0; --i) out.push_back(static_cast<BYTE>(bodySize >> (8 * i)));
    return out;
  };
  // Level 2 gets 0x20, 0x21, 0x22 and so on. Neighbouring levels start 16 apart, so a piece that
  // ends up at the wrong level or shifted by a byte does not match.
  auto ownBytes = [](size_t level, ULONG count) {
    Bytes bytes(count);
    for (ULONG i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(level * 16 + i);
    return bytes;
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestCodec codec;
    ASSERT_EQ(codec.initWrite(), S_OK);
    // Every chain twice: the second outermost record opens with the length room the first one chose.
    for (int round = 0; round < 2; ++round) {
      // Opens the levels from the outermost in. Each level's own bytes must be saved before the
      // next startRecord, since later saves go to the child.
      for (size_t i = 0; i < c.levels.size(); ++i) {
        ASSERT_EQ(codec.startRecord(c.levels[i].type, c.levels[i].schema), S_OK);
        Bytes own = ownBytes(i, c.levels[i].ownBytes);
        // A level may have no bytes of its own, as the last one of the mixed case; its body then
        // begins with the child's header.
        if (!own.empty()) {
          ASSERT_EQ(codec.saveBlock(own.data(), static_cast<ULONG>(own.size())), S_OK);
        }
      }
      ASSERT_EQ(codec.startRecord(31, 0x0550), S_OK);
      if (c.innermostBytes != 0) saveFiller(codec, c.innermostBytes);
      ASSERT_EQ(codec.endRecord(), S_OK);
      // One close per level, so the outermost record is written and nothing stays open when the
      // second round starts.
      for (size_t i = 0; i < c.levels.size(); ++i) ASSERT_EQ(codec.endRecord(), S_OK);
    }

    // The expectation grows from the inside out, because a level's length is known only once its
    // child is complete with its header.
    Bytes chain = header({31, 0x0550, 0}, c.innermostBytes);
    chain.insert(chain.end(), c.innermostBytes, 0x5A);
    // The index is unsigned, so it is tested before it is lowered: the loop visits size - 1 down
    // to 0 and ends without wrapping.
    for (size_t i = c.levels.size(); i-- > 0;) {
      Bytes level = ownBytes(i, c.levels[i].ownBytes);
      level.insert(level.end(), chain.begin(), chain.end());
      chain = header(c.levels[i], level.size());
      chain.insert(chain.end(), level.begin(), level.end());
    }
    // Copied first and then extended from `chain`: inserting a vector's own range into itself is
    // not allowed.
    Bytes expected = chain;
    expected.insert(expected.end(), chain.begin(), chain.end());
    EXPECT_EQ(writtenBytes(codec), expected);
  }
}

// initWrite while a nested record is open drops that record with what was written into it; closing
// the records still suspended then writes the parent as it stood before the child opened.
TEST_F(RecordWriterTest, InitWriteDropsAnOpenNestedRecordWithItsBytes) {
  // Record 1 holds one value and a finished child of 6 bytes before record 3 opens. That is the
  // state, 7 bytes long, to which it must return.
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x11), S_OK);
  writeRecord(codec, 2, 0x0550, 3);
  ASSERT_EQ(codec.startRecord(3, 0x0550), S_OK);
  ASSERT_EQ(codec.saveUShort(0x3333), S_OK);
  ASSERT_EQ(codec.initWrite(), S_OK);
  // The first close writes nothing: it drops the frame that initWrite shut and makes record 1
  // current again. The second writes record 1 with length 1 + 6 = 7 and no trace of 33 33.
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(codec.stack().count(), 0);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x07, 0x11, 0x40, 0x02, 0x03, 0x5A, 0x5A, 0x5A}));
  // A further record follows directly, which shows that the dropped bytes left neither a gap nor a
  // wrong position behind.
  writeRecord(codec, 4, 0x0550, 1);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x07, 0x11, 0x40, 0x02, 0x03, 0x5A, 0x5A, 0x5A, 0x40, 0x04, 0x01, 0x5A}));
}

// A surplus endRecord returns S_OK and leaves the stream alone, both before the first record and
// after the last. Callers get no sign that their calls are unbalanced.
TEST_F(RecordWriterTest, EndRecordWithNothingOpenWritesNothing) {
  EXPECT_EQ(codec.endRecord(), S_OK);
  writeRecord(codec, 5, 0x0550, 0);
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x05}));
}

// A plain TEST, because the fixture's SetUp would bind the very stream that has to be absent.
// Records can be opened and filled without one; only the outermost close needs it.
TEST(RecordWriterNoMainStream, OutermostEndRecordFailsAndKeepsTheRecordOpen) {
  TestCodec codec;
  ASSERT_EQ(codec.startRecord(12, 0x0550), S_OK);
  ASSERT_EQ(codec.saveUShort(7), S_OK);
  EXPECT_EQ(codec.endRecord(), E_POINTER);
  EXPECT_EQ(codec.current().open, 1u);
  EXPECT_EQ(codec.current().recordType, 12);
  // An ASSERT, since the next line goes through this pointer. The two bytes of the value must
  // still be in the body after the failed close.
  ASSERT_TRUE(codec.current().body);
  EXPECT_EQ(streamSize(codec.current().body.get()), 2u);

  // A main stream bound for writing afterwards starts a fresh write; the open record is dropped.
  ASSERT_EQ(codec.initWrite(), S_OK);
  EXPECT_EQ(codec.current().open, 0u);
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_TRUE(writtenBytes(codec).empty());
}

// Saves outside a record report S_OK, yet their bytes reach neither the stream nor a later record.
TEST_F(RecordWriterTest, ValuesWrittenWhileNoRecordIsOpenAreDropped) {
  EXPECT_EQ(codec.saveUShort(0x9999), S_OK);
  writeRecord(codec, 1, 0x0550, 0);
  EXPECT_EQ(codec.saveULong(0x12345678), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x01}));

  // The new record must begin empty: had the stray values been kept, 99 99 or 12 34 56 78 would
  // stand ahead of 22 and the length would not be 1.
  ASSERT_EQ(codec.startRecord(2, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x22), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x01, 0x40, 0x02, 0x01, 0x22}));
}

TEST_F(RecordWriterTest, InitWriteWithRecordsOpen) {
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x11), S_OK);
  ASSERT_EQ(codec.startRecord(2, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x22), S_OK);
  // Only the current frame is shut by initWrite. The suspended parent stays on the stack, so the
  // count is still 1 while nothing is open at the current level.
  ASSERT_EQ(codec.initWrite(), S_OK);
  EXPECT_TRUE(writtenBytes(codec).empty());
  EXPECT_EQ(codec.current().open, 0u);
  EXPECT_EQ(codec.stack().count(), 1);

  // The closed inner frame is dropped; its suspended parent becomes current again.
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_TRUE(writtenBytes(codec).empty());
  EXPECT_EQ(codec.current().open, 1u);
  EXPECT_EQ(codec.stack().count(), 0);

  // Record 1 is written with the byte it held before its child opened; 0x22 went away with the
  // child.
  EXPECT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x01, 0x11}));
}

TEST_F(RecordWriterTest, FrameStackGrowsByDoublingAndNeverShrinks) {
  // Pairs of open records and expected capacity. The current record is not on the stack, so ten
  // open records mean nine suspended ones: more than 8, hence a capacity of 16. The first record
  // suspends nothing and needs no storage.
  const std::vector<std::pair<int, LONG>> openToCapacity = {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 4},
                                                            {6, 8}, {9, 8},  {10, 16}};
  int open = 0;
  for (const auto& [wanted, capacity] : openToCapacity) {
    // `open` carries over from row to row, so each row adds only the records it lacks and the
    // whole table runs over one growing stack.
    while (open < wanted) {
      ASSERT_EQ(codec.startRecord(static_cast<USHORT>(open + 1), 0x0550), S_OK);
      ++open;
    }
    EXPECT_EQ(codec.stack().count(), open - 1) << open << " open";
    EXPECT_EQ(codec.stack().capacity(), capacity) << open << " open";
  }
  while (open > 0) {
    ASSERT_EQ(codec.endRecord(), S_OK);
    --open;
    // Checked after each close: the capacity stays at its peak although the count falls to 0.
    EXPECT_EQ(codec.stack().capacity(), 16);
  }
  EXPECT_EQ(codec.stack().count(), 0);

  // Ten records, each holding the next: type 1 at the outside, type 10 empty at the inside.
  Bytes expected;
  for (int type = 1; type <= 9; ++type) {
    // Type 10 is 2 bytes long and each level around it adds a 3-byte header. Type 9 therefore has
    // length 2, type 8 length 5, and type 1 length 2 + 3 * 8 = 26.
    const BYTE length = static_cast<BYTE>(2 + 3 * (9 - type));
    expected.insert(expected.end(), {0x40, static_cast<BYTE>(type), length});
  }
  expected.insert(expected.end(), {0x00, 0x0A});
  EXPECT_EQ(writtenBytes(codec), expected);
}

TEST_F(RecordWriterTest, GetWriteBufCopiesWithoutMoving) {
  BYTE* buffer = nullptr;
  // Started with a value that cannot be right, so the 0 below must have been written by the call.
  ULONG count = 0xDEADBEEF;
  ASSERT_EQ(codec.getWriteBuf(&buffer, &count), S_OK);
  EXPECT_EQ(count, 0u);
  // An empty stream still yields a real buffer. It belongs to the caller, who frees it with
  // CoTaskMemFree even when the count is 0.
  EXPECT_NE(buffer, nullptr);
  CoTaskMemFree(buffer);

  writeRecord(codec, 12, 0x0550, 3);
  const Bytes first = writtenBytes(codec);
  EXPECT_EQ(first, (Bytes{0x40, 0x0C, 0x03, 0x5A, 0x5A, 0x5A}));
  EXPECT_EQ(writtenBytes(codec), first);
  // The position decides where the next record goes. It must still be at the end, 6, after two
  // copies; otherwise the record written below would land on top of the first.
  EXPECT_EQ(streamPosition(codec.mainStream()), first.size());

  writeRecord(codec, 7, 0x0550, 0);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x0C, 0x03, 0x5A, 0x5A, 0x5A, 0x00, 0x07}));
}

TEST_F(RecordWriterTest, GetWriteBufRestoresAPositionInsideTheStream) {
  writeRecord(codec, 12, 0x0550, 3);
  LARGE_INTEGER two{};
  two.QuadPart = 2;
  // Places the stream in the middle of the record, so that merely leaving it at the end or at the
  // start would be noticed.
  ASSERT_EQ(codec.mainStream()->Seek(two, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(writtenBytes(codec).size(), 6u);
  EXPECT_EQ(streamPosition(codec.mainStream()), 2u);
}

TEST_F(RecordWriterTest, GetWriteBufRefusesMissingPointersAndStream) {
  EXPECT_EQ(codec.getWriteBuf(nullptr, nullptr), E_POINTER);

  ULONG count = 0xDEADBEEF;
  // The count is set to 0 even though the call is refused for want of a buffer pointer.
  EXPECT_EQ(codec.getWriteBuf(nullptr, &count), E_POINTER);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(codec.close(), S_OK);
  BYTE sentinel = 0;
  // A marker address that no allocation can return. Finding it unchanged shows that the buffer
  // pointer is left alone on this failure, so a caller must not free it without looking further.
  BYTE* buffer = &sentinel;
  count = 0xDEADBEEF;
  EXPECT_EQ(codec.getWriteBuf(&buffer, &count), E_UNEXPECTED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, &sentinel);
}

TEST_F(RecordWriterTest, GetWriteBufHandsOverAStreamBoundForReading) {
  BYTE data[] = {1, 2, 3, 4};
  // initRead replaces the main stream that SetUp bound. getWriteBuf copies whatever is bound now
  // and does not ask in which direction it is used.
  ASSERT_EQ(codec.initRead(data, sizeof data), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{1, 2, 3, 4}));
}

TEST_F(RecordWriterTest, SizeCountsTheWrittenBytes) {
  writeRecord(codec, 12, 0x0550, 0);
  ASSERT_EQ(codec.startRecord(12, 0x0550), S_OK);
  ASSERT_EQ(codec.saveUShort(7), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  ULONG size = 0;
  EXPECT_EQ(codec.Size(&size), S_OK);
  // The empty record is a bare 2-byte header; the other has 3 header bytes and 2 body bytes.
  EXPECT_EQ(size, 2u + 5u);
}

// An open record's bytes are no part of the main stream until it closes, wherever the main stream
// goes meanwhile: its size, a host's stream bound instead, a position moved back.
TEST_F(RecordWriterTest, AnOpenRecordIsNoPartOfTheMainStream) {
  writeRecord(codec, 7, 0x0550, 0);
  ASSERT_EQ(codec.startRecord(12, 0x0550), S_OK);
  ASSERT_EQ(codec.saveUShort(7), S_OK);
  ULONG size = 0;
  EXPECT_EQ(codec.Size(&size), S_OK);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x00, 0x07}));
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_FALSE;
  // The read side agrees: the stream stands behind 00 07, so loadHeader finds the end there and
  // not the open record.
  EXPECT_EQ(codec.loadHeader(&header, &end), S_OK);
  EXPECT_EQ(end, VARIANT_TRUE);

  // Bound to a host's stream, the record goes there when it closes.
  IStream* host = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &host), S_OK);
  // Unlike initWrite, init leaves the open record as it is. The byte saved next joins the two
  // already held, giving length 3.
  ASSERT_EQ(codec.init(host), S_OK);
  ASSERT_EQ(codec.saveByte(0x99), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x0C, 0x03, 0x00, 0x07, 0x99}));
  ASSERT_EQ(codec.close(), S_OK);
  // This must be the last reference, so close has to have given back the codec's own.
  EXPECT_EQ(host->Release(), 0u);

  // A record closed after the position moved back lands at the position, over what lies there.
  ASSERT_EQ(codec.initWrite(), S_OK);
  writeRecord(codec, 12, 0x0550, 3);
  ASSERT_EQ(codec.startRecord(13, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x77), S_OK);
  // The first record is 3 + 3 = 6 bytes long, so this goes back to its start. The new record
  // covers 4 of those bytes and the last two 5A remain.
  ASSERT_EQ(codec.seek(-6), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x0D, 0x01, 0x77, 0x5A, 0x5A}));

  // Without a main stream the close fails and the record stays open with its bytes.
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(14, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(0x44), S_OK);
  ASSERT_EQ(codec.close(), S_OK);
  // The close fails as often as it is tried without a stream, but it costs nothing: once a new one
  // is bound, the same record goes out whole.
  EXPECT_EQ(codec.endRecord(), E_POINTER);
  EXPECT_EQ(codec.current().open, 1u);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &host), S_OK);
  ASSERT_EQ(codec.init(host), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x0E, 0x01, 0x44}));
  ASSERT_EQ(codec.close(), S_OK);
  EXPECT_EQ(host->Release(), 0u);
}

TEST_F(RecordWriterTest, ReadsBackWhatItWrote) {
  ASSERT_EQ(codec.startRecord(12, 0x0551), S_OK);
  ASSERT_EQ(codec.saveUShort(7), S_OK);
  // A child inside record 12 that is not read below, so that the next loadHeader has something to
  // pass over.
  writeRecord(codec, 2000, 0x0550, 0);
  ASSERT_EQ(codec.endRecord(), S_OK);
  writeRecord(codec, 5, 0x0550, 0);
  const Bytes bytes = writtenBytes(codec);

  TestCodec reader;
  Bytes copy = bytes;
  ASSERT_EQ(reader.initRead(copy.data(), static_cast<ULONG>(copy.size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL isEnd = VARIANT_FALSE;
  ASSERT_EQ(reader.loadHeader(&header, &isEnd), S_OK);
  EXPECT_EQ(isEnd, VARIANT_FALSE);
  EXPECT_EQ(header.recordType, 12);
  EXPECT_EQ(header.schema, 0x0551);
  // The body is the 2-byte value plus the child's 4-byte header, 04 00 07 D0. The header length is
  // 5: first word, schema and one length byte.
  EXPECT_EQ(header.byteValueLength, 6u);
  EXPECT_EQ(header.headerLength, 5u);
  USHORT value = 0;
  ASSERT_EQ(reader.loadUShort(&value, &isEnd), S_OK);
  EXPECT_EQ(value, 7);
  // loadHeader skips the nested record left unread.
  ASSERT_EQ(reader.loadHeader(&header, &isEnd), S_OK);
  EXPECT_EQ(isEnd, VARIANT_FALSE);
  EXPECT_EQ(header.recordType, 5);
  EXPECT_EQ(header.byteValueLength, 0u);
  // Reaching the end is not an error: the status is S_OK and only the flag tells.
  ASSERT_EQ(reader.loadHeader(&header, &isEnd), S_OK);
  EXPECT_EQ(isEnd, VARIANT_TRUE);
}

// Body streams are observed by holding one extra reference: after the codec is gone that reference
// must be the last one, and a double release would show up as a use after free. Records nested in
// place have no body of their own; their outermost record's is held once.
TEST(RecordWriterOwnership, EveryBodyStreamIsReleasedOnce) {
  std::vector<IStream*> bodies;
  auto hold = [&](TestCodec& codec) {
    IStream* body = codec.current().body.get();
    // A frame without a body is accepted only when its record is nested in its parent. The ASSERT
    // leaves the lambda alone, not the test.
    ASSERT_TRUE(body || codec.current().inParent);
    if (!body) return;
    // Frames reuse bodies, so the same stream turns up again. A second reference to it would make
    // its first Release at the end return 1.
    if (std::find(bodies.begin(), bodies.end(), body) != bodies.end()) return;
    body->AddRef();
    bodies.push_back(body);
  };
  {
    // Held by pointer in a scope of its own, so that the codec is destroyed before the counts are
    // checked.
    auto codec = std::make_unique<TestCodec>();
    hold(*codec);
    ASSERT_EQ(codec->initWrite(), S_OK);
    hold(*codec);
    for (USHORT type = 1; type <= 6; ++type) {
      ASSERT_EQ(codec->startRecord(type, 0x0550), S_OK);
      hold(*codec);
      ASSERT_EQ(codec->saveByte(static_cast<BYTE>(type)), S_OK);
    }
    // Closes types 6, 5 and 4. Type 7 then opens under type 3, is shut by initWrite and dropped by
    // the next endRecord, so that path is covered as well.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(codec->endRecord(), S_OK);
    ASSERT_EQ(codec->startRecord(7, 0x0550), S_OK);
    hold(*codec);
    ASSERT_EQ(codec->initWrite(), S_OK);
    hold(*codec);
    ASSERT_EQ(codec->endRecord(), S_OK);
    // Records of types 1 to 3 stay open (two suspended) when the object is destroyed.
  }
  // Release returns what is left: 0 means that the codec gave back what it took, and a leaked
  // reference would show as 1 or more.
  for (IStream* body : bodies) EXPECT_EQ(body->Release(), 0u);
}

// A record nested in place has no body of its own: its parent's stack entry takes the parent's
// reference over and gives it back as the record closes; no other frame keeps one.
TEST(RecordWriterOwnership, ClosedRecordBodiesAreReleasedAtOnce) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  IStream* parent = codec.current().body.get();
  // The counts below hold only where children are nested in place, which needs the codec's own
  // memory streams. With other bodies the test has nothing to check and is skipped.
  if (!qern::MemoryStreamState::of(parent)) GTEST_SKIP() << "bodies are not the codec's own memory streams here";
  parent->AddRef();
  ASSERT_EQ(codec.startRecord(2, 0x0550), S_OK);
  // The child is written into its parent's bytes, so its frame is open without a body.
  EXPECT_EQ(codec.current().body.get(), nullptr);
  EXPECT_EQ(refCount(parent), 2u);  // the suspended entry's and the test's
  ASSERT_EQ(codec.startRecord(3, 0x0550), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(refCount(parent), 2u);  // the current frame's and the test's
  ASSERT_EQ(codec.endRecord(), S_OK);
  // The outermost record went out of the main stream's block; its frame keeps its own body, which
  // took nothing, for the next record.
  EXPECT_EQ(refCount(parent), 2u);
  ASSERT_EQ(codec.startRecord(4, 0x0550), S_OK);
  // The same stream serves the next outermost record, so closing a record does not cost a new body
  // each time.
  EXPECT_EQ(codec.current().body.get(), parent);
  ASSERT_EQ(codec.endRecord(), S_OK);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x05, 0x40, 0x02, 0x02, 0x00, 0x03, 0x00, 0x04}));
  // One reference remains, held by the codec's current frame until the codec goes away.
  EXPECT_EQ(parent->Release(), 1u);
}

TEST(RecordWriterOwnership, EmitRecordReleasesItsFrameOnEveryPath) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(codec.saveByte(1), S_OK);
  // emitRecord copies from the frame's body, so the record's byte has to lie in that stream first.
  ASSERT_EQ(codec.keepInOwnBody(), S_OK);
  IStream* body = codec.current().body.get();
  // The comparisons use this count and not a fixed number, so they ask only that each call gives
  // back what it takes.
  const ULONG before = refCount(body);

  ULONG written = 0xDEADBEEF;
  EXPECT_EQ(codec.emitRecord(codec.current(), nullptr, &written), E_POINTER);
  EXPECT_EQ(refCount(body), before);
  EXPECT_EQ(codec.emitRecord(codec.current(), codec.mainStream(), nullptr), E_POINTER);
  EXPECT_EQ(refCount(body), before);
  EXPECT_EQ(codec.emitRecord(codec.current(), codec.mainStream(), &written), S_OK);
  // Three header bytes and one body byte. The main stream holds just these, since emitRecord
  // writes a copy and the record itself has not been closed.
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(refCount(body), before);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x01, 0x01}));
}

TEST(RecordWriterEmitters, IntegersGoOutMostSignificantFirst) {
  TestCodec codec;
  ASSERT_EQ(codec.initWrite(), S_OK);
  IStream* target = codec.mainStream();
  ULONG written = 0xDEADBEEF;
  EXPECT_EQ(codec.emitULong(0x01020304, target, &written), S_OK);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(codec.emitUShort(0xA1B2, target, &written), S_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(codec.emitByte(0xFE, target, &written), S_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(writtenBytes(codec), (Bytes{0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xFE}));

  // A missing target and a missing count are each refused, and the size check below shows that
  // nothing was written before the refusal.
  EXPECT_EQ(codec.emitULong(1, nullptr, &written), E_POINTER);
  EXPECT_EQ(codec.emitUShort(1, target, nullptr), E_POINTER);
  EXPECT_EQ(codec.emitByte(1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(writtenBytes(codec).size(), 7u);
}

// emitRecord against failing targets and bodies. The body is a FaultStream too, so that its
// reference can be checked after every path.
struct EmitFaultCase {
  std::string name;
  USHORT type;
  USHORT schema;
  ULONG bodyLength;
  // Sets the faults before the call. `bodyView` stands between the codec and `body` and can report
  // a size that differs from what `body` holds.
  std::function<void(FaultStream& target, FaultStream& body, MisreportingStream& bodyView)> plan;
  HRESULT status;
  // What emitRecord reports, also on failure. It can differ from the size of `target`: a four-byte
  // length cut after two bytes leaves 4 bytes in the target and a count of 2.
  ULONG count;
  Bytes target;
};

TEST(RecordWriterFaults, EmitRecordFailureRows) {
  // A status that emitRecord does not produce itself, so the rows tell an error passed on from the
  // stream apart from its own E_OUTOFMEMORY for a short header write and E_FAIL for a body that
  // does not add up.
  const HRESULT kFault = STG_E_MEDIUMFULL;
  const std::vector<EmitFaultCase> cases = {
      {"header word fails", 1, 0x0550, 2, [&](FaultStream& t, FaultStream&, MisreportingStream&) {
         // The last argument is the number of the call that fails. Here it is the first Write, so
         // the target stays empty; with 2, the header word is already out.
         t.failOn(StreamCall::Write, kFault, 1);
       }, kFault, 0, {}},
      {"header word short", 1, 0x0550, 2, [](FaultStream& t, FaultStream&, MisreportingStream&) { t.writeCap(1); },
       E_OUTOFMEMORY, 1, {0x40}},
      {"type word fails", 2000, 0x0550, 2, [&](FaultStream& t, FaultStream&, MisreportingStream&) {
         t.failOn(StreamCall::Write, kFault, 2);
       }, kFault, 2, {0x44, 0x00}},
      {"schema word fails", 1, 0x0551, 2, [&](FaultStream& t, FaultStream&, MisreportingStream&) {
         t.failOn(StreamCall::Write, kFault, 2);
       }, kFault, 2, {0x60, 0x01}},
      {"length field fails", 1, 0x0550, 2, [&](FaultStream& t, FaultStream&, MisreportingStream&) {
         t.failOn(StreamCall::Write, kFault, 2);
       }, kFault, 2, {0x40, 0x01}},
      {"4-byte length short", 1, 0x0550, 65536, [](FaultStream& t, FaultStream&, MisreportingStream&) {
         // A cap of 2 lets the header word through whole and then cuts the four-byte length in
         // half.
         t.writeCap(2);
       }, E_OUTOFMEMORY, 2, {0xC0, 0x01, 0x00, 0x01}},
      {"body seek fails", 1, 0x0550, 2, [&](FaultStream&, FaultStream& b, MisreportingStream&) {
         b.failOn(StreamCall::Seek, kFault);
       }, kFault, 3, {0x40, 0x01, 0x02}},
      {"copy fails", 1, 0x0550, 2, [&](FaultStream&, FaultStream& b, MisreportingStream&) {
         b.failOn(StreamCall::CopyTo, kFault);
       }, kFault, 3, {0x40, 0x01, 0x02}},
      {"copy writes fewer than it read", 1, 0x0550, 5, [](FaultStream& t, FaultStream&, MisreportingStream&) {
         // Header word and length fit under the cap, so only the body is cut. Its three bytes are
         // in the target, but the count stays at the 3 header bytes.
         t.writeCap(3);
       }, E_FAIL, 3, {0x40, 0x01, 0x05, 0x5A, 0x5A, 0x5A}},
      {"body size unknown: nothing written", 1, 0x0550, 2, [&](FaultStream&, FaultStream& b, MisreportingStream&) {
         b.failOn(StreamCall::Stat, kFault);
       }, kFault, 0, {}},
      {"body of 4 GiB or more", 1, 0x0550, 2, [](FaultStream&, FaultStream&, MisreportingStream& v) {
         // The length field has at most 32 bits. Such a size is refused before the header is
         // written, so the target is not touched.
         v.statExtra(0x100000000ull);
       }, E_FAIL, 0, {}},
      {"body delivers less than its size", 1, 0x0550, 2, [](FaultStream&, FaultStream&, MisreportingStream& v) {
         // The length comes from Stat, so the header claims 3 bytes. Only after the copy does it
         // turn out that 2 arrived, and the header is out by then.
         v.statExtra(1);
       }, E_FAIL, 3, {0x40, 0x01, 0x03, 0x5A, 0x5A}},
      {"everything works", 2000, 0x0551, 2, [](FaultStream&, FaultStream&, MisreportingStream&) {},
       S_OK, 9, {0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x02, 0x5A, 0x5A}},
  };
  for (const EmitFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultStream target;
    FaultStream body(Bytes(c.bodyLength, 0x5A));
    // Leaves the body at its end, as it stands after values were saved. The copy is complete only
    // if emitRecord goes back to the start first.
    body.setPosition(c.bodyLength);
    MisreportingStream bodyView(body);
    c.plan(target, body, bodyView);
    {
      // The codec has no main stream: emitRecord works on the frame and the target passed to it.
      // The inner scope ends the frame before the last count is taken.
      TestCodec codec;
      qern::RecordFrame frame;
      frame.recordType = c.type;
      frame.schema = c.schema;
      frame.open = 1;
      frame.body.assign(&bodyView);
      ULONG count = 0xDEADBEEF;
      EXPECT_EQ(codec.emitRecord(frame, &target, &count), c.status);
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(bodyView.refCount(), 2);  // this frame's and the test's: the copy let go
    }
    EXPECT_EQ(bodyView.refCount(), 1);
    EXPECT_EQ(target.bytes(), c.target);
  }
}

TEST(RecordWriterFaults, HeaderTakesAtMostFourWrites) {
  FaultStream target;
  FaultStream body(Bytes(70000, 0x5A));
  TestCodec codec;
  qern::RecordFrame frame;
  frame.recordType = 4096;
  frame.schema = 0x0001;
  frame.body.assign(&body);
  ULONG count = 0;
  ASSERT_EQ(codec.emitRecord(frame, &target, &count), S_OK);
  EXPECT_EQ(count, 10u + 70000u);
  // Type 4096 and schema 0x0001 both need a word of their own, so this is the longest header: 2 +
  // 2 + 2 + 4 = 10 bytes.
  EXPECT_EQ(target.callCount(StreamCall::Write), 4 + 1);  // four header fields, one for the copied body
  EXPECT_EQ(body.callCount(StreamCall::CopyTo), 1);
  // One move to the start and no other: the body is neither measured by seeking nor put back after
  // a copy that worked.
  EXPECT_EQ(body.seeks(), (std::vector<SeekArgs>{{0, STREAM_SEEK_SET}}));
  frame.body.reset();
  EXPECT_EQ(body.refCount(), 1);
}

// A nested close that fails leaves the child open and current, the parent suspended.
TEST(RecordWriterFaults, FailedNestedCloseKeepsTheRecordOpen) {
  // Declared outside the codec's scope, so that it outlives the codec and its count can be read at
  // the end.
  FaultStream parentBody;
  {
    TestCodec codec;
    ASSERT_EQ(codec.initWrite(), S_OK);
    ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
    // Puts a test stream in place of the codec's own body. The child then gets a body of its own,
    // and closing it means real writes to the parent's stream, which can fail.
    codec.setBody(&parentBody);
    ASSERT_EQ(codec.saveByte(0x11), S_OK);
    ASSERT_EQ(codec.startRecord(2, 0x0550), S_OK);
    ASSERT_EQ(codec.saveByte(0x22), S_OK);
    IStream* childBody = codec.current().body.get();

    parentBody.failOn(StreamCall::Write, STG_E_MEDIUMFULL);
    EXPECT_EQ(codec.endRecord(), STG_E_MEDIUMFULL);
    EXPECT_EQ(codec.stack().count(), 1);
    EXPECT_EQ(codec.current().open, 1u);
    EXPECT_EQ(codec.current().recordType, 2);
    EXPECT_EQ(codec.current().body.get(), childBody);
    // The fault strikes the first header write, so the parent holds just its own value and the
    // retry starts from an unspoiled state.
    EXPECT_EQ(parentBody.bytes(), (Bytes{0x11}));

    parentBody.clearFaults();
    ASSERT_EQ(codec.endRecord(), S_OK);
    EXPECT_EQ(parentBody.bytes(), (Bytes{0x11, 0x40, 0x02, 0x01, 0x22}));
    EXPECT_EQ(codec.current().recordType, 1);
    EXPECT_EQ(codec.stack().count(), 0);
    ASSERT_EQ(codec.endRecord(), S_OK);
    // The parent's length is 5: its own byte and the 4-byte child, which appears once despite the
    // two attempts.
    EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x05, 0x11, 0x40, 0x02, 0x01, 0x22}));
  }
  EXPECT_EQ(parentBody.refCount(), 1);
}

// After a failed copy the body takes further values at its end, not over what it already holds.
TEST(RecordWriterFaults, AFailedCopyLeavesTheBodyReadyForMoreValues) {
  FaultStream childBody;
  {
    TestCodec codec;
    ASSERT_EQ(codec.initWrite(), S_OK);
    ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
    codec.setBody(&childBody);
    ASSERT_EQ(codec.saveUShort(0x0102), S_OK);
    // Only the copy fails, so the header is already in the main stream and the body has been moved
    // to its start.
    childBody.failOn(StreamCall::CopyTo, STG_E_READFAULT);
    EXPECT_EQ(codec.endRecord(), STG_E_READFAULT);
    // The position must be back at 2, the end. From 0, the next byte would overwrite 01 and the
    // record would hold 03 02.
    EXPECT_EQ(childBody.position(), 2u);
    ASSERT_EQ(codec.saveByte(0x03), S_OK);
    childBody.clearFaults();
    ASSERT_EQ(codec.endRecord(), S_OK);
    // The failed attempt's header stays in the main stream ahead of the whole record.
    EXPECT_EQ(writtenBytes(codec), (Bytes{0x40, 0x01, 0x02, 0x40, 0x01, 0x03, 0x01, 0x02, 0x03}));
  }
  EXPECT_EQ(childBody.refCount(), 1);
}

TEST(RecordWriterFaults, FailedOutermostCloseKeepsTheRecordOpen) {
  FaultStream main;
  {
    TestCodec codec;
    ASSERT_EQ(codec.init(&main), S_OK);
    ASSERT_EQ(codec.startRecord(3, 0x0550), S_OK);
    ASSERT_EQ(codec.saveUShort(0x0102), S_OK);
    // One byte per Write: the first byte of the header word, 0x40, gets through and the short
    // write ends the attempt.
    main.writeCap(1);
    EXPECT_EQ(codec.endRecord(), E_OUTOFMEMORY);
    EXPECT_EQ(codec.current().open, 1u);
    // Lifts the cap so that the same open record can be closed again. Its body was not used up by
    // the failed attempt.
    main.writeCap(0xFFFFFFFFu);
    ASSERT_EQ(codec.endRecord(), S_OK);
    EXPECT_EQ(codec.current().open, 0u);
  }
  // What the failed attempt wrote stays; the retry follows it.
  EXPECT_EQ(main.bytes(), (Bytes{0x40, 0x40, 0x03, 0x02, 0x01, 0x02}));
  EXPECT_EQ(main.refCount(), 1);
}

TEST(RecordWriterFaults, BodyTooLongForALengthFieldIsRefused) {
  FaultStream hugeBody(Bytes{0x01});
  MisreportingStream hugeView(hugeBody);
  // Added to the one byte the stream holds, this reports 0x100000000, the smallest size that no
  // longer fits in a 32-bit length.
  hugeView.statExtra(0xFFFFFFFFull);  // 4 GiB
  {
    TestCodec codec;
    ASSERT_EQ(codec.initWrite(), S_OK);
    ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
    codec.setBody(&hugeView);
    EXPECT_EQ(codec.endRecord(), E_FAIL);
    EXPECT_EQ(codec.current().open, 1u);
    // Refused on the reported size alone: no header in the main stream, no copy started, and the
    // record is still open.
    EXPECT_TRUE(writtenBytes(codec).empty());
    EXPECT_EQ(hugeBody.callCount(StreamCall::CopyTo), 0);
  }
  EXPECT_EQ(hugeView.refCount(), 1);
}

TEST(RecordWriterFaults, GetWriteBufCopiesThroughTheStreamOperations) {
  FaultStream main(Bytes{1, 2, 3, 4, 5});
  TestCodec codec;
  ASSERT_EQ(codec.init(&main), S_OK);
  main.setPosition(3);
  // Binding the stream may have moved it already, so only the seeks after this point are compared.
  const size_t seeksBefore = main.seeks().size();
  EXPECT_EQ(writtenBytes(codec), (Bytes{1, 2, 3, 4, 5}));
  // The three moves in their order: ask for the position, go to the start for reading, return to
  // 3.
  EXPECT_EQ(std::vector<SeekArgs>(main.seeks().begin() + seeksBefore, main.seeks().end()),
            (std::vector<SeekArgs>{{0, STREAM_SEEK_CUR}, {0, STREAM_SEEK_SET}, {3, STREAM_SEEK_SET}}));
  EXPECT_EQ(main.position(), 3u);
}

struct GetWriteBufFaultCase {
  std::string name;
  // Gets the number of seeks already made, because failOn counts calls from the beginning; `n + 1`
  // is then getWriteBuf's first seek.
  std::function<void(FaultStream&, MisreportingStream&, int seeksSoFar)> plan;
  HRESULT status;
  // Whether the caller owns a buffer afterwards. It does in some rows that fail, so the status
  // alone does not tell if there is something to free.
  bool bufferHandedOver;
  ULONG count;
  ULONGLONG positionAfter;  // the stream starts at 2
};

TEST(RecordWriterFaults, GetWriteBufFailureRows) {
  const HRESULT kFault = STG_E_SEEKERROR;
  // The rows follow getWriteBuf's course. Failing before the read, it leaves the buffer pointer
  // alone; once reading has begun, the buffer is handed over, with count 0 if the read fell short.
  // If only the move back fails, all 5 bytes are handed over and the stream stays at its end.
  const std::vector<GetWriteBufFaultCase> cases = {
      {"recording the position fails",
       [&](FaultStream& s, MisreportingStream&, int n) { s.failOn(StreamCall::Seek, kFault, n + 1); }, kFault, false,
       0, 2},
      {"moving to the start fails",
       [&](FaultStream& s, MisreportingStream&, int n) { s.failOn(StreamCall::Seek, kFault, n + 2); }, kFault, false,
       0, 2},
      {"read fails", [](FaultStream& s, MisreportingStream&, int) { s.failOn(StreamCall::Read, STG_E_READFAULT); },
       STG_E_READFAULT, true, 0, 2},
      {"read delivers less", [](FaultStream& s, MisreportingStream&, int) { s.readCap(3); }, E_FAIL, true, 0, 2},
      {"stream claims more than it holds", [](FaultStream&, MisreportingStream& v, int) { v.statExtra(2); }, E_FAIL,
       true, 0, 2},
      {"moving back fails",
       [&](FaultStream& s, MisreportingStream&, int n) { s.failOn(StreamCall::Seek, kFault, n + 3); }, kFault, true,
       5, 5},
      {"size unknown: nothing handed over", [](FaultStream& s, MisreportingStream&, int) {
         s.failOn(StreamCall::Stat, STG_E_ACCESSDENIED);
       }, STG_E_ACCESSDENIED, false, 0, 2},
      {"stream of 4 GiB or more", [](FaultStream&, MisreportingStream& v, int) { v.statExtra(0xFFFFFFFFull); },
       E_OUTOFMEMORY, false, 0, 2},
  };
  for (const GetWriteBufFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultStream main(Bytes{1, 2, 3, 4, 5});
    MisreportingStream view(main);
    TestCodec codec;
    ASSERT_EQ(codec.init(&view), S_OK);
    main.setPosition(2);
    const size_t seeksBefore = main.seeks().size();
    c.plan(main, view, static_cast<int>(seeksBefore));

    BYTE sentinel = 0;
    BYTE* buffer = &sentinel;
    ULONG count = 0xDEADBEEF;
    EXPECT_EQ(codec.getWriteBuf(&buffer, &count), c.status);
    EXPECT_EQ(count, c.count);
    if (c.bufferHandedOver) {
      EXPECT_NE(buffer, &sentinel);
      // Frees only what the call allocated; the sentinel lies on the stack and must not reach
      // CoTaskMemFree.
      if (buffer != &sentinel) CoTaskMemFree(buffer);
    } else {
      EXPECT_EQ(buffer, &sentinel);
    }
    // Where the stream is left decides where the next outermost record goes.
    EXPECT_EQ(main.position(), c.positionAfter);
    // Selects the rows whose size is unknown or too large. Size comes before position there, so
    // not even the query for the position may have been made.
    if (!c.bufferHandedOver && c.status != kFault) {
      EXPECT_EQ(main.seeks().size(), seeksBefore);  // refused before the stream was moved
    }
  }
}

TEST(RecordWriterOwnership, AFaultStreamBodyIsReleasedOnceThroughNesting) {
  FaultStream body;
  int releases = 0;
  body.onRelease([&] { ++releases; });
  {
    TestCodec codec;
    ASSERT_EQ(codec.initWrite(), S_OK);
    ASSERT_EQ(codec.startRecord(1, 0x0550), S_OK);
    codec.setBody(&body);
    // Four records, each inside the one before. Record 1 stays open to the end, so its body can be
    // looked at before it is written anywhere.
    for (USHORT type = 2; type <= 5; ++type) {
      ASSERT_EQ(codec.startRecord(type, 0x0550), S_OK);
      ASSERT_EQ(codec.saveByte(static_cast<BYTE>(type)), S_OK);
    }
    for (int i = 0; i < 4; ++i) ASSERT_EQ(codec.endRecord(), S_OK);
    EXPECT_EQ(codec.current().body.get(), &body);
    EXPECT_EQ(body.refCount(), 3);  // the test's, the current frame's, the scratch frame's
    // The lengths add up from the inside: type 5 has 1 byte, type 4 has 1 + 4 = 5, type 3 has 1 +
    // 8 = 9 and type 2 has 1 + 12 = 13.
    EXPECT_EQ(body.bytes(), (Bytes{0x40, 0x02, 0x0D, 0x02, 0x40, 0x03, 0x09, 0x03, 0x40, 0x04, 0x05, 0x04,
                                   0x40, 0x05, 0x01, 0x05}));
  }
  // Record 1 was not closed, so the codec's destruction has to give back the references of both
  // frames.
  EXPECT_EQ(body.refCount(), 1);
  // The number of releases is left open, since references may be taken and returned along the way;
  // only the final count is fixed.
  EXPECT_GT(releases, 0);
}

}  // namespace
