// Writer and OpenRecord: the bytes of scoped, nested records holding every value kind, the values
// refused rather than stored altered, and the write spoiled by any failure.
#include <functional>
#include <stdexcept>

#include "layer/layer_support.h"

namespace qern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(LayerWriter, ScopedRecordsNestedWithEveryKindGiveTheseBytes) {
  auto w = Writer::create();
  {
    auto outer = w.record(12);
    outer.byte(0x01).char_(0x41).schar(-2).short_(-2).ushort(0xBEEF).long_(-3).ulong(0xDEADBEEF).double_(1.0);
    outer.compact8_16(300).compact16_32(32768).enum_(200).twip(300);
    outer.twipPoint({1, 2}).twipSize({3, 4}).twipRect({.left = 1, .top = 2, .right = 3, .bottom = 4});
    const std::vector<std::byte> block = bytesOf({0xAA, 0xBB});
    outer.block(block).string("abc").string(u"\u00E9");
    outer.date(year{2000} / 1 / 1).time(hh_mm_ss<seconds>(12h + 34min + 56s)).dateTime(sys_days{year{2000} / 1 / 1} + 12h);
    {
      auto inner = outer.record(2000, 0x0551);
      inner.string("AB");
    }
    { auto empty = outer.record(5); }
  }
  { auto last = w.record(3); }

  EXPECT_EQ(w.vector(), bytesOf({
                            0x40, 0x0C, 86,                                  // record 12, 86 body bytes
                            0x01, 0x41, 0xFE, 0xFF, 0xFE, 0xBE, 0xEF,        // byte, char, schar, short, ushort
                            0xFF, 0xFF, 0xFF, 0xFD, 0xDE, 0xAD, 0xBE, 0xEF,  // long, ulong
                            0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // double 1.0
                            0x81, 0x2C, 0x80, 0x00, 0x80, 0x00,              // 8_16 300, 16_32 32768
                            0x80, 0xC8, 0x01, 0x2C,                          // enum 200, twip 300
                            0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // point 1 2, size 3 4
                            0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // rectangle left top right bottom
                            0xAA, 0xBB, 0x61, 0x62, 0x63, 0x00, 0xC3, 0xA9, 0x00,  // block, "abc", "é"
                            0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xB0, 0xF0,        // 2000-01-01, 12:34:56
                            0x00, 0x25, 0x68, 0x58, 0x00, 0x00, 0xA8, 0xC0,        // 2000-01-01T12:00:00
                            0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x03, 0x41, 0x42, 0x00,  // record 2000, schema 0x0551
                            0x00, 0x05,                                                  // record 5, empty
                            0x00, 0x03}));                                               // record 3, empty
}

TEST(LayerWriter, TextFromUtf8AndUtf16IsTheSameStoredText) {
  auto w = Writer::create();
  {
    auto r = w.record(1);
    r.string("Zo\u00EB \U0001F600").string(u"Zo\u00EB \U0001F600").string("").string(u"");
  }
  const std::vector<std::byte> one = bytesOf({0x5A, 0x6F, 0xC3, 0xAB, 0x20, 0xF0, 0x9F, 0x98, 0x80, 0x00});
  std::vector<std::byte> body = one;
  body.insert(body.end(), one.begin(), one.end());
  body.push_back(std::byte{0});
  body.push_back(std::byte{0});
  std::vector<std::byte> expected = bytesOf({0x40, 0x01, static_cast<int>(body.size())});
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(w.vector(), expected);
}

struct Refusal {
  const char* name;
  std::function<Status(OpenRecord&)> write;
};

class LayerWriterRefuses : public ::testing::TestWithParam<Refusal> {};

// A value the format would store altered (or not at all) is refused, and the write is spoiled: no
// bytes come out of it, in either error style.
TEST_P(LayerWriterRefuses, TheValueAndSpoilsTheWrite) {
  auto w = Writer::create();
  {
    auto r = w.record(12);
    r.ushort(7);
    const Error e = errorOf(GetParam().write(r));
    EXPECT_EQ(e.status, kInvalidValue) << e.message();
    EXPECT_EQ(e.recordType, std::optional<uint16_t>(12));
    EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(0));
    // Later values report the first failure and store nothing.
    EXPECT_EQ(errorOf(r.tryUShort(8)).what, e.what);
  }
  EXPECT_EQ(errorOf(w.tryBytes()).status, kInvalidValue);
  try {
    (void)w.vector();
    ADD_FAILURE() << "bytes of a spoiled write";
  } catch (const Exception& thrown) {
    EXPECT_EQ(thrown.status(), kInvalidValue);
    EXPECT_EQ(thrown.error().recordType, std::optional<uint16_t>(12));
  }
  w.restart();
  { w.record(4).ushort(1); }
  EXPECT_EQ(w.vector(), bytesOf({0x40, 0x04, 0x02, 0x00, 0x01}));
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, LayerWriterRefuses,
    ::testing::Values(
        Refusal{"compact8_16_32768", [](OpenRecord& r) { return r.tryCompact8_16(32768); }},
        Refusal{"compact16_32_2pow31", [](OpenRecord& r) { return r.tryCompact16_32(0x80000000u); }},
        Refusal{"enum_negative", [](OpenRecord& r) { return r.tryEnum(-1); }},
        Refusal{"enum_32768", [](OpenRecord& r) { return r.tryEnum(32768); }},
        Refusal{"twip_negative", [](OpenRecord& r) { return r.tryTwip(-1); }},
        Refusal{"twipPoint_negative_y", [](OpenRecord& r) { return r.tryTwipPoint({0, -5}); }},
        Refusal{"twipSize_negative_cx", [](OpenRecord& r) { return r.tryTwipSize({-1, 0}); }},
        Refusal{"twipRect_negative_bottom", [](OpenRecord& r) { return r.tryTwipRect({0, 0, 0, -1}); }},
        Refusal{"utf8_with_nul", [](OpenRecord& r) { return r.tryString(std::string_view("a\0b", 3)); }},
        Refusal{"utf16_with_nul", [](OpenRecord& r) { return r.tryString(std::u16string_view(u"a\0b", 3)); }},
        Refusal{"utf8_cut_sequence", [](OpenRecord& r) { return r.tryString("\xC3"); }},
        Refusal{"utf8_overlong", [](OpenRecord& r) { return r.tryString("\xC0\x80"); }},
        Refusal{"utf8_surrogate", [](OpenRecord& r) { return r.tryString("\xED\xA0\x80"); }},
        Refusal{"date_before_100", [](OpenRecord& r) { return r.tryDate(year{99} / 12 / 31); }},
        Refusal{"date_after_9999", [](OpenRecord& r) { return r.tryDate(year{10000} / 1 / 1); }},
        Refusal{"date_the_calendar_lacks", [](OpenRecord& r) { return r.tryDate(year{1582} / 10 / 10); }},
        Refusal{"date_february_30", [](OpenRecord& r) { return r.tryDate(year{2023} / 2 / 30); }},
        Refusal{"time_24h", [](OpenRecord& r) { return r.tryTime(24h); }},
        Refusal{"time_negative", [](OpenRecord& r) { return r.tryTime(-1s); }},
        Refusal{"dateTime_after_9999",
                [](OpenRecord& r) { return r.tryDateTime(sys_days{year{9999} / 12 / 31} + 24h); }}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(LayerWriter, WritesOnlyIntoTheInnermostOpenRecord) {
  auto w = Writer::create();
  auto outer = w.record(1);
  {
    auto inner = outer.record(2);
    const Error e = errorOf(outer.tryUShort(7));
    EXPECT_EQ(e.status, kNotCurrent) << e.message();
    EXPECT_EQ(errorOf(w.tryRecord(3)).status, kNotCurrent);
  }
  EXPECT_EQ(errorOf(w.tryBytes()).status, kNotCurrent);
}

TEST(LayerWriter, BytesWaitForTheOutermostRecordToClose) {
  auto w = Writer::create();
  auto r = w.record(1);
  r.ushort(7);
  EXPECT_EQ(errorOf(w.tryBytes()).status, kNotCurrent);
  r.close();
  EXPECT_EQ(errorOf(r.tryClose()).status, kNotCurrent);  // closing twice
  EXPECT_EQ(w.vector(), bytesOf({0x40, 0x01, 0x02, 0x00, 0x07}));
  EXPECT_EQ(w.bytes().size(), 5u);  // getWriteBuf may be asked again
}

// A record left by an exception is closed, so the component stays usable, but it is not handed
// out as if it were complete.
TEST(LayerWriter, ARecordLeftByAnExceptionSpoilsTheWrite) {
  auto w = Writer::create();
  try {
    auto outer = w.record(1);
    outer.ushort(7);
    auto inner = outer.record(2);
    throw std::runtime_error("the host gave up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(errorOf(w.tryBytes()).status, E_ABORT);
  w.restart();
  { auto r = w.record(9); }
  EXPECT_EQ(w.vector(), bytesOf({0x00, 0x09}));
}

}  // namespace
}  // namespace qern::testing
