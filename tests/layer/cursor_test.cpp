// Record cursors bounded by their bodies: reads past the body fail and leave the reader in step,
// nested records are walked by their lengths, records read after the reader moved on are refused,
// and data that ends early says so.
#include <functional>

#include "layer/layer_support.h"

namespace qern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Record 13 holding "abc": what follows the record under test in every case below.
const std::vector<std::byte> kNextRecord = bytesOf({0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00});

struct PastBody {
  const char* name;
  std::vector<std::byte> body;  // of record 12
  // Reads what fits, then returns the error of the read that does not.
  std::function<Error(Record&)> read;
};

class LayerCursorPastBody : public ::testing::TestWithParam<PastBody> {};

TEST_P(LayerCursorPastBody, FailsClearlyAndTheNextRecordStillReads) {
  const PastBody& c = GetParam();
  std::vector<std::byte> bytes = bytesOf({0x40, 0x0C, static_cast<int>(c.body.size())});
  bytes.insert(bytes.end(), c.body.begin(), c.body.end());
  bytes.insert(bytes.end(), kNextRecord.begin(), kNextRecord.end());

  Reader reader = Reader::over(std::span(bytes));
  Record rec = **reader.tryNext();
  const Error e = c.read(rec);
  EXPECT_EQ(e.status, kPastBody) << e.message();
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(12));
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(0));

  Record next = **reader.tryNext();
  EXPECT_EQ(next.type(), 13);
  EXPECT_EQ(next.offset(), 3 + c.body.size());
  EXPECT_EQ(next.string(), "abc");
  EXPECT_FALSE(reader.tryNext()->has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LayerCursorPastBody,
    ::testing::Values(
        PastBody{"long_after_the_last_value", bytesOf({0x00, 0x07}),
                 [](Record& r) {
                   EXPECT_EQ(r.ushort(), 7);
                   const Error e = errorOf(r.tryLong());
                   EXPECT_NE(e.what.find("needs 4 bytes; 0 are left"), std::string::npos) << e.what;
                   return e;
                 }},
        // Refused before reading: the byte is still there afterwards.
        PastBody{"ushort_over_one_byte", bytesOf({0x07}),
                 [](Record& r) {
                   const Error e = errorOf(r.tryUShort());
                   EXPECT_EQ(r.byte(), 7);
                   return e;
                 }},
        PastBody{"block_longer_than_the_body", bytesOf({0x01, 0x02}),
                 [](Record& r) { return errorOf(r.tryBlock(3)); }},
        PastBody{"twip_point_over_three_bytes", bytesOf({0x00, 0x01, 0x00}),
                 [](Record& r) { return errorOf(r.tryTwipPoint()); }},
        PastBody{"date_over_two_bytes", bytesOf({0x00, 0x25}), [](Record& r) { return errorOf(r.tryDate()); }},
        // Found after the fact: the value's length shows only once it is read.
        PastBody{"unterminated_string", bytesOf({0x41}),
                 [](Record& r) {
                   const Error e = errorOf(r.tryString());
                   EXPECT_NE(e.what.find("past the end of the body"), std::string::npos) << e.what;
                   return e;
                 }},
        PastBody{"long_8_16_form_cut_by_the_body", bytesOf({0x81}),
                 [](Record& r) { return errorOf(r.tryCompact8_16()); }},
        PastBody{"long_16_32_form_cut_by_the_body", bytesOf({0x80, 0x00}),
                 [](Record& r) { return errorOf(r.tryCompact16_32()); }},
        PastBody{"twip_rect_cut_by_the_body", bytesOf({0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x80, 0x00}),
                 [](Record& r) { return errorOf(r.tryTwipRect()); }}),
    [](const ::testing::TestParamInfo<PastBody>& p) { return std::string(p.param.name); });

// Compact values in their short form or in a long form holding a small value: the cursor knows
// where it stands either way, so values that exactly fill the body still read and the bytes left
// are counted exactly.
struct CompactForms {
  const char* name;
  std::vector<std::byte> body;  // of record 12
  std::function<void(Record&)> read;
};

class LayerCursorCompactForms : public ::testing::TestWithParam<CompactForms> {};

TEST_P(LayerCursorCompactForms, KeepTheCursorExact) {
  const CompactForms& c = GetParam();
  std::vector<std::byte> bytes = bytesOf({0x40, 0x0C, static_cast<int>(c.body.size())});
  bytes.insert(bytes.end(), c.body.begin(), c.body.end());
  bytes.insert(bytes.end(), kNextRecord.begin(), kNextRecord.end());

  Reader reader = Reader::over(std::span(bytes));
  Record rec = **reader.tryNext();
  c.read(rec);
  EXPECT_TRUE(rec.atEnd());
  EXPECT_EQ(reader.position(), 3 + c.body.size());
  Record next = **reader.tryNext();
  EXPECT_EQ(next.type(), 13);
  EXPECT_EQ(next.string(), "abc");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LayerCursorCompactForms,
    ::testing::Values(
        CompactForms{"short_twip_then_ushort_to_the_end", bytesOf({0x00, 0x05, 0x00, 0x07}),
                     [](Record& r) {
                       EXPECT_EQ(r.twip(), 5);
                       EXPECT_EQ(r.remaining(), 2u);
                       EXPECT_EQ(r.ushort(), 7);
                     }},
        CompactForms{"long_twip_of_a_small_value_then_ushort", bytesOf({0x80, 0x00, 0x00, 0x05, 0x00, 0x07}),
                     [](Record& r) {
                       EXPECT_EQ(r.twip(), 5);
                       EXPECT_EQ(r.remaining(), 2u);
                       EXPECT_EQ(r.ushort(), 7);
                     }},
        CompactForms{"long_twip_of_a_large_value_then_byte", bytesOf({0x80, 0x01, 0x00, 0x00, 0x09}),
                     [](Record& r) {
                       EXPECT_EQ(r.twip(), 65536);
                       EXPECT_EQ(r.byte(), 9);
                     }},
        CompactForms{"long_8_16_of_a_small_value_then_byte", bytesOf({0x80, 0x05, 0x09}),
                     [](Record& r) {
                       EXPECT_EQ(r.compact8_16(), 5);
                       EXPECT_EQ(r.byte(), 9);
                     }},
        // Two short twips leave four bytes: a double is refused with the exact count, and the
        // long that fits still reads.
        CompactForms{"short_twip_point_then_a_double_that_does_not_fit",
                     bytesOf({0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07}),
                     [](Record& r) {
                       EXPECT_EQ(r.twipPoint(), (TwipPoint{1, 2}));
                       const Error e = errorOf(r.tryDouble());
                       EXPECT_EQ(e.status, kPastBody);
                       EXPECT_NE(e.what.find("needs 8 bytes; 4 are left"), std::string::npos) << e.what;
                       EXPECT_EQ(r.long_(), 7);
                     }},
        CompactForms{"mixed_forms_in_a_rectangle_then_text",
                     bytesOf({0x00, 0x01, 0x80, 0x00, 0x00, 0x02, 0x80, 0x00, 0x80, 0x00, 0x00, 0x04, 0x41, 0x00}),
                     [](Record& r) {
                       EXPECT_EQ(r.twipRect(), (TwipRect{1, 2, 32768, 4}));
                       EXPECT_EQ(r.string(), "A");
                     }}),
    [](const ::testing::TestParamInfo<CompactForms>& p) { return std::string(p.param.name); });

// Record 1: ushort 7, record 2 (ushort 5), record 3 (empty), ushort 9.
const std::vector<std::byte> kParent = bytesOf(
    {0x40, 0x01, 0x0B, 0x00, 0x07, 0x40, 0x02, 0x02, 0x00, 0x05, 0x00, 0x03, 0x00, 0x09});

TEST(LayerCursor, ChildrenAreFoundByTheirLengthsWhateverWasReadOfThem) {
  // Record 1: ushort 7, then record 2 (ushort 5) and record 3 (empty) to the end of its body.
  const std::vector<std::byte> bytes =
      bytesOf({0x40, 0x01, 0x09, 0x00, 0x07, 0x40, 0x02, 0x02, 0x00, 0x05, 0x00, 0x03});
  Reader reader = Reader::over(std::span(bytes));
  Record parent = **reader.tryNext();
  EXPECT_EQ(parent.ushort(), 7);
  std::vector<uint16_t> types;
  std::vector<uint64_t> offsets;
  for (Record child : parent.children()) {
    types.push_back(child.type());
    offsets.push_back(child.offset());
  }
  EXPECT_EQ(types, (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(offsets, (std::vector<uint64_t>{5, 10}));
  EXPECT_TRUE(parent.atEnd());
  EXPECT_FALSE(reader.tryNext()->has_value());
}

TEST(LayerCursor, AChildIsBoundedByItsOwnBody) {
  Reader reader = Reader::over(std::span(kParent));
  Record parent = **reader.tryNext();
  parent.ushort();
  Record first = **parent.tryNextChild();
  EXPECT_EQ(errorOf(first.tryLong()).status, kPastBody);
  EXPECT_EQ(first.ushort(), 5);
  const Error e = errorOf(first.tryByte());
  EXPECT_EQ(e.status, kPastBody);
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(2));
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(5));
  EXPECT_EQ((*parent.tryNextChild())->type(), 3);
  EXPECT_EQ(parent.ushort(), 9);
}

// Reading the parent while a child is being read moves past the child.
TEST(LayerCursor, ReadingTheParentLeavesTheChild) {
  Reader reader = Reader::over(std::span(kParent));
  Record parent = **reader.tryNext();
  parent.ushort();
  Record first = **parent.tryNextChild();
  Record second = **parent.tryNextChild();
  EXPECT_EQ(second.type(), 3);
  EXPECT_EQ(parent.ushort(), 9);
  EXPECT_EQ(errorOf(first.tryUShort()).status, kNotCurrent);
  EXPECT_EQ(errorOf(second.tryByte()).status, kNotCurrent);
}

TEST(LayerCursor, ARecordTheReaderHasLeftIsRefused) {
  std::vector<std::byte> bytes = kParent;
  bytes.insert(bytes.end(), kNextRecord.begin(), kNextRecord.end());
  Reader reader = Reader::over(std::span(bytes));
  Record first = **reader.tryNext();
  Record child = **first.tryNextChild();
  Record second = **reader.tryNext();
  const Error e = errorOf(first.tryUShort());
  EXPECT_EQ(e.status, kNotCurrent);
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(0));
  EXPECT_EQ(errorOf(child.tryUShort()).status, kNotCurrent);
  EXPECT_EQ(errorOf(first.tryNextChild()).status, kNotCurrent);
  EXPECT_EQ(second.string(), "abc");
}

// A nested header whose record would end past its parent: refused, and the parent's cursor stays
// before it, so the bytes can still be read raw.
TEST(LayerCursor, AChildThatDoesNotFitItsParentIsRefused) {
  const std::vector<std::byte> bytes = bytesOf({0x40, 0x01, 0x05, 0x40, 0x02, 0x05, 0x00, 0x05, 0x00, 0x09});
  Reader reader = Reader::over(std::span(bytes));
  Record parent = **reader.tryNext();
  const Error e = errorOf(parent.tryNextChild());
  EXPECT_EQ(e.status, kPastBody) << e.message();
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(1));
  EXPECT_EQ(parent.remaining(), 5u);
  EXPECT_EQ(parent.rest(), bytesOf({0x40, 0x02, 0x05, 0x00, 0x05}));
  EXPECT_EQ((*reader.tryNext())->type(), 9);
}

// Strings take the form their own record's header declares, also after a nested record of the
// other form was read (the component reads strings in the form of the header it decoded last).
TEST(LayerCursor, StringsAfterANestedRecordKeepTheirRecordsForm) {
  const std::vector<std::byte> bytes = bytesOf({
      0x50, 0x01, 0x0C,                                // record 1 with counted strings, 12 body bytes
      0x40, 0x02, 0x02, 0x78, 0x00,                    // record 2, terminated: "x"
      0x00, 0x00, 0x00, 0x03, 0x41, 0x42, 0x00});      // counted: "AB"
  Reader reader = Reader::over(std::span(bytes));
  Record parent = **reader.tryNext();
  Record child = **parent.tryNextChild();
  EXPECT_EQ(child.string(), "x");
  EXPECT_EQ(parent.string(), "AB");
  EXPECT_TRUE(parent.atEnd());
  EXPECT_FALSE(reader.tryNext()->has_value());
}

struct EarlyEnd {
  const char* name;
  std::vector<std::byte> bytes;
  std::function<void(Reader&)> before;  // what reads fine first
  uint64_t offset;                      // of the error
};

class LayerCursorEarlyEnd : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(LayerCursorEarlyEnd, IsTruncatedAndStaysSo) {
  const EarlyEnd& c = GetParam();
  Reader reader = Reader::over(std::span(c.bytes));
  c.before(reader);
  const Error e = errorOf(reader.tryNext());
  EXPECT_EQ(e.status, kTruncated) << e.message();
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(c.offset));
  EXPECT_EQ(errorOf(reader.tryNext()).status, kTruncated);
}

INSTANTIATE_TEST_SUITE_P(
    Data, LayerCursorEarlyEnd,
    ::testing::Values(
        EarlyEnd{"inside_a_body", bytesOf({0x40, 0x01, 0x05, 0x00, 0x07}),
                 [](Reader& r) {
                   Record rec = **r.tryNext();
                   EXPECT_EQ(rec.ushort(), 7);
                   EXPECT_EQ(errorOf(rec.tryUShort()).status, kTruncated);
                 },
                 8},
        EarlyEnd{"a_lone_byte_after_a_record", bytesOf({0x00, 0x05, 0xFF}),
                 [](Reader& r) { EXPECT_EQ((*r.tryNext())->type(), 5); }, 2},
        EarlyEnd{"inside_a_length_field", bytesOf({0x80, 0x0C, 0x01}), [](Reader&) {}, 0}),
    [](const ::testing::TestParamInfo<EarlyEnd>& p) { return std::string(p.param.name); });

// A stored day or time the platform's DATE cannot hold comes back from the component as 0.0; the
// layer tells it from the real 1899-12-30 00:00.
TEST(LayerCursor, StoredDatesTheDateTypeCannotHoldAreRefused) {
  const std::vector<std::byte> bytes = bytesOf({
      0x40, 0x01, 0x10,
      0x00, 0x00, 0x00, 0x00,                          // day number 0
      0x00, 0x24, 0xD9, 0xAA,                          // 1899-12-30
      0x00, 0x01, 0x5F, 0x90,                          // 90000 seconds
      0x00, 0x00, 0x00, 0x00,                          // midnight
      0x00, 0x02});
  Reader reader = Reader::over(std::span(bytes));
  Record rec = **reader.tryNext();
  const Error day = errorOf(rec.tryDate());
  EXPECT_EQ(day.status, kInvalidValue) << day.message();
  EXPECT_EQ(rec.date(), sys_days{year{1899} / 12 / 30});
  EXPECT_EQ(errorOf(rec.tryTime()).status, kInvalidValue);
  EXPECT_EQ(rec.time(), 0s);
  EXPECT_TRUE(rec.atEnd());
  EXPECT_EQ((*reader.tryNext())->type(), 2);
}

TEST(LayerCursor, DatesAndTimesComeBackAsChrono) {
  auto w = Writer::create();
  const sys_seconds moment = sys_days{year{1850} / 3 / 1} + 23h + 59min + 59s;  // before the DATE epoch
  {
    w.record(1).date(year{9999} / 12 / 31).date(year{100} / 1 / 1).time(23h + 59min + 59s).dateTime(moment);
  }
  { w.record(2).date(year{1582} / 10 / 4).date(year{1582} / 10 / 15); }
  const std::vector<std::byte> bytes = w.vector();
  Reader reader = Reader::over(std::span(bytes));
  Record rec = **reader.tryNext();
  EXPECT_EQ(rec.date(), sys_days{year{9999} / 12 / 31});
  EXPECT_EQ(rec.date(), sys_days{year{100} / 1 / 1});
  EXPECT_EQ(rec.time(), 23h + 59min + 59s);
  EXPECT_EQ(rec.dateTime(), moment);
  Record calendarChange = **reader.tryNext();
  EXPECT_EQ(calendarChange.date(), sys_days{year{1582} / 10 / 4});
  EXPECT_EQ(calendarChange.date(), sys_days{year{1582} / 10 / 15});
}

}  // namespace
}  // namespace qern::testing
