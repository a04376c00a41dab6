// Reader over every kind of source: a copied span, a borrowed span, a global memory handle, the
// component's own memory stream and a foreign IStream; the same records, values and lengths from each.
#include <cstring>
#include <functional>

#include "layer/layer_support.h"
#include "support/fault_stream.h"

namespace qern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Record 12 (ushort 7; record 13 holding "abc" and a date; record 14 holding a twip), then record
// 2000 under schema 0x0551 (a date-time and a rectangle).
const std::vector<std::byte>& catalogue() {
  // Built on the first call and kept until the program ends, so a span over it stays valid. The
  // lengths nest: the 18 body bytes of record 12 are 2 for the ushort, 3 + 8 for record 13 and 3 +
  // 2 for record 14, which puts record 2000 at offset 3 + 18 = 21.
  static const std::vector<std::byte> bytes = bytesOf({
      0x40, 0x0C, 0x12,                                      // record 12, 18 body bytes
      0x00, 0x07,                                            // ushort 7
      0x40, 0x0D, 0x08, 0x61, 0x62, 0x63, 0x00,              // record 13: "abc"
      0x00, 0x25, 0x68, 0x58,                                //   2000-01-01
      0x40, 0x0E, 0x02, 0x01, 0x2C,                          // record 14: twip 300
      0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x10,              // record 2000, schema 0x0551, 16 body bytes
      0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0,        // 2000-01-01T12:00:00
      0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});      // rectangle 1 2 3 4
  return bytes;
}

TEST(LayerReader, TheCatalogueIsWhatTheWriterWrites) {
  auto w = Writer::create();
  {
    // No record is closed by hand here: each ends when its object is destroyed, a child at the end
    // of its statement and book at the end of this block. The block must therefore end before
    // record 2000 is begun, or that record would not follow record 12 at the top level.
    auto book = w.record(12);
    book.ushort(7);
    { book.record(13).string("abc").date(year{2000} / 1 / 1); }
    { book.record(14).twip(300); }
  }
  { w.record(2000, 0x0551).dateTime(sys_days{year{2000} / 1 / 1} + 12h).twipRect({1, 2, 3, 4}); }
  EXPECT_EQ(w.vector(), catalogue());
}

// A source and whatever must outlive the reader.
struct Source {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores; the test also picks out the foreign stream by it.
  const char* name;
  // Puts in keep what the reader uses but does not own, and leaves keep empty when there is
  // nothing of that kind.
  std::function<Reader(std::shared_ptr<void>& keep)> open;
};

// The caller owns the returned block, which is null if the allocation fails. A movable block's
// handle is not an address, so the bytes are copied in between a lock and an unlock.
HGLOBAL blockOf(const std::vector<std::byte>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return nullptr;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

const Source kSources[] = {
    {"copied_span", [](std::shared_ptr<void>&) { return Reader::over(std::span(catalogue())); }},
    {"borrowed_span",
     [](std::shared_ptr<void>& keep) {
       // A borrowed span is read in place, so the bytes live on the heap under shared ownership
       // and outlast this lambda.
       auto copy = std::make_shared<std::vector<std::byte>>(catalogue());
       keep = copy;
       return Reader::borrow(std::span(*copy));
     }},
    {"global_memory_handle",
     [](std::shared_ptr<void>& keep) {
       HGLOBAL block = blockOf(catalogue());
       // The block came from GlobalAlloc, so the pointer needs its own deleter; it runs when keep
       // goes, after the reader.
       keep = std::shared_ptr<void>(block, [](void* b) { GlobalFree(static_cast<HGLOBAL>(b)); });
       return Reader::overHandle(block);
     }},
    {"memory_stream",
     [](std::shared_ptr<void>&) {
       Ref<IStream> stream;
       // TRUE hands the block to the stream, which frees it on its last release, so keep has
       // nothing to hold. The local Ref ends on return, and the reader's own reference carries the
       // stream from then on.
       EXPECT_EQ(CreateStreamOnHGlobal(blockOf(catalogue()), TRUE, stream.put()), S_OK);
       return Reader::overStream(stream.get());
     }},
    {"foreign_stream",
     [](std::shared_ptr<void>& keep) {
       auto stream = std::make_shared<FaultStream>(plainBytes(catalogue()));
       keep = stream;
       return Reader::overStream(stream.get());
     }},
};

class LayerReaderSources : public ::testing::TestWithParam<Source> {};

TEST_P(LayerReaderSources, GiveTheSameRecordsAndValues) {
  // Declared outside the reader's block so that the source outlives the reader, and the reference
  // count can still be checked once the reader is gone.
  std::shared_ptr<void> keep;
  {
    Reader reader = GetParam().open(keep);
    std::vector<uint16_t> types;
    for (Record rec : reader.records()) {
      types.push_back(rec.type());
      if (rec.type() == 12) {
        EXPECT_EQ(rec.schema(), kDefaultSchema);
        EXPECT_EQ(rec.offset(), 0u);
        EXPECT_EQ(rec.headerLength(), 3u);
        EXPECT_EQ(rec.bodyLength(), 18u);
        EXPECT_EQ(rec.ushort(), 7);
        std::vector<uint16_t> nested;
        for (Record child : rec.children()) {
          nested.push_back(child.type());
          if (child.type() == 13) {
            // Offsets count from the start of the stream, not of the parent's body: 3 header bytes
            // and the 2 of the ushort come before this child.
            EXPECT_EQ(child.offset(), 5u);
            EXPECT_EQ(child.bodyLength(), 8u);
            EXPECT_EQ(child.string(), "abc");
            EXPECT_EQ(child.date(), sys_days{year{2000} / 1 / 1});
            EXPECT_TRUE(child.atEnd());
          } else {
            EXPECT_EQ(child.twip(), 300);
          }
        }
        EXPECT_EQ(nested, (std::vector<uint16_t>{13, 14}));
        EXPECT_TRUE(rec.atEnd());
      } else {
        EXPECT_EQ(rec.offset(), 21u);
        EXPECT_EQ(rec.schema(), 0x0551);
        EXPECT_EQ(rec.headerLength(), 7u);
        EXPECT_EQ(rec.bodyLength(), 16u);
        EXPECT_EQ(rec.dateTime(), sys_days{year{2000} / 1 / 1} + 12h);
        EXPECT_EQ(rec.twipRect(), (TwipRect{1, 2, 3, 4}));
      }
    }
    EXPECT_EQ(types, (std::vector<uint16_t>{12, 2000}));
  }
  // Only this source stores a FaultStream in keep, so the cast is made for it alone; the others
  // hold a vector, a memory handle or nothing.
  if (auto* stream = GetParam().name == std::string("foreign_stream") ? static_cast<FaultStream*>(keep.get()) : nullptr) {
    EXPECT_EQ(stream->refCount(), 1) << "the reader releases the host's stream once";
  }
}

INSTANTIATE_TEST_SUITE_P(EverySource, LayerReaderSources, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& p) { return std::string(p.param.name); });

// A range's iterator gives the record it found, header and all, also once the reader has moved past
// that record (whose reads are then refused); children likewise.
TEST(LayerReader, AnIteratorKeepsTheRecordItFound) {
  Reader reader = Reader::over(std::span(catalogue()));
  auto outer = reader.records().begin();
  Record book = *outer;
  EXPECT_EQ(book.ushort(), 7);
  auto child = book.children().begin();
  EXPECT_EQ((*child).type(), 13);
  EXPECT_EQ((*child).string(), "abc");
  Record sibling = **book.tryNextChild();  // the child iterator's record is left behind
  EXPECT_EQ(sibling.type(), 14);
  const Record leftChild = *child;
  EXPECT_EQ(leftChild.type(), 13);
  EXPECT_EQ(leftChild.offset(), 5u);
  EXPECT_EQ(leftChild.headerLength(), 3u);
  EXPECT_EQ(leftChild.bodyLength(), 8u);
  EXPECT_FALSE(leftChild.isCurrent());
  EXPECT_EQ(sibling.twip(), 300);

  Record later = **reader.tryNext();  // so is the outer iterator's
  EXPECT_EQ(later.type(), 2000);
  Record left = *outer;
  EXPECT_EQ(left.type(), 12);
  EXPECT_EQ(left.schema(), kDefaultSchema);
  EXPECT_EQ(left.offset(), 0u);
  EXPECT_EQ(left.headerLength(), 3u);
  EXPECT_EQ(left.bodyLength(), 18u);
  // The refused read still names the record it was asked of, 12 at offset 0, not the one the
  // reader has reached.
  const Error e = errorOf(left.tryUShort());
  EXPECT_EQ(e.status, kNotCurrent);
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(12));
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(0));
  EXPECT_EQ(later.headerLength(), 7u);
  EXPECT_EQ(later.dateTime(), sys_days{year{2000} / 1 / 1} + 12h);
  // The increment goes on from where the reader now stands, not from record 12: it passes the
  // unread rectangle of record 2000 and finds the end.
  ++outer;
  EXPECT_TRUE(outer == std::default_sentinel);
}

// initRead copies; initRead2 and a borrowed span read the host's bytes in place.
TEST(LayerReader, CopiesOnlyWhenToldTo) {
  std::vector<std::byte> bytes = bytesOf({0x40, 0x01, 0x02, 0x00, 0x07});
  Reader copied = Reader::over(std::span(bytes));
  Reader borrowed = Reader::borrow(std::span(bytes));
  HGLOBAL block = blockOf(bytes);
  ASSERT_NE(block, nullptr);
  {
    Reader inPlace = Reader::overHandle(block);
    // Changed after all three readers were made but before any of them reads. Byte 4 is the low
    // byte of the ushort, so a reader in place sees 9 and the one with a copy still sees 7.
    bytes[4] = std::byte{0x09};
    static_cast<BYTE*>(GlobalLock(block))[4] = 0x09;
    GlobalUnlock(block);
    EXPECT_EQ((*inPlace.tryNext())->ushort(), 9);
    EXPECT_EQ((*copied.tryNext())->ushort(), 7);
    EXPECT_EQ((*borrowed.tryNext())->ushort(), 9);
  }
  GlobalFree(block);
}

TEST(LayerReader, AnEmptySourceHasNoRecords) {
  Reader reader = Reader::over(std::span<const std::byte>());
  Result<std::optional<Record>> next = reader.tryNext();
  // The end of the data is a successful result holding an empty optional, not an error, and asking
  // again gives the same answer.
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->has_value());
  EXPECT_FALSE(reader.tryNext()->has_value());
}

}  // namespace
}  // namespace qern::testing
