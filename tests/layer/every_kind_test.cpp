// The code qern gen --cpp writes for a schema with every kind, nested records, repeats and optional
// trailing values (a copy kept in tests/layer/gen/committed, so that it runs on every platform):
// the values of the stream qern build wrote, written back byte for byte, and the values refused.
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "gen/committed/every_kind_records.hpp"
#include "layer/layer_support.h"

namespace qern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

std::vector<std::byte> fileBytes(const std::string& name) {
  std::ifstream in(std::string(QERN_SOURCE_DIR) + "/tests/layer/gen/committed/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// every_kind.json, as the generated types hold it.
std::vector<every::AnyRecord> everyKindValues() {
  every::EveryKind full{
      .byteValue = 255, .charValue = 65, .scharValue = -128, .shortValue = -32768, .ushortValue = 65535,
      .longValue = -2147483647 - 1, .ulongValue = 4294967295u, .doubleValue = -1.5, .small = 32767,
      .large = 2147483647, .colour = 200, .width = 32768, .origin = {1, 70000}, .extent = {3, 4},
      .frame = {.left = 1, .top = 2, .right = 3, .bottom = 4}, .magic = bytesOf({0x00, 0xFF, 0x7F}),
      .title = "Zo\u00EB Keller \u2014 \U0001F600", .day = year{1582} / 10 / 4, .opens = 23h + 59min + 59s,
      .stamped = sys_days{year{1850} / 3 / 1} + 6h + 30min, .child = every::Leaf{.id = 300, .tags = {"a", ""}},
      .note = "trailing", .revision = 7u,
      .marks = {{.at = {10, 20}, .label = "first"}, {.at = {30, 40}, .label = "second"}}};
  every::EveryKind empty{.magic = bytesOf({0, 0, 0}), .day = year{9999} / 12 / 31,
                         .stamped = sys_seconds{sys_days{year{100} / 1 / 1}},
                         .child = every::OtherRecord{.type = 99, .body = bytesOf({0x01, 0x02})}};
  every::Wide wide;
  wide.records.push_back(every::Leaf{.id = 5});
  wide.records.push_back(every::Record12{.value1 = 1, .value2 = -1});
  wide.records.push_back(every::Wide{});
  std::vector<every::AnyRecord> records;
  records.push_back(full);
  records.push_back(empty);
  records.push_back(wide);
  records.push_back(every::Record12{.value1 = 2, .value2 = 2});
  records.push_back(every::OtherRecord{.type = 77, .schema = 1, .body = bytesOf({0xAB, 0xCD, 0xEF})});
  return records;
}

TEST(GeneratedEveryKind, EveryKindNestingAndRepeatsRoundTripAgainstTheToolsBuild) {
  const std::vector<std::byte> stream = fileBytes("every_kind.qern");
  Reader reader = Reader::over(std::span(stream));
  EXPECT_EQ(every::readAll(reader), everyKindValues());
  Writer w = Writer::create();
  every::writeAll(w, everyKindValues());
  EXPECT_EQ(w.vector(), stream);
}

TEST(GeneratedEveryKind, ATypeReadsItsOwnRecordsOnly) {
  const std::vector<std::byte> stream = fileBytes("every_kind.qern");
  Reader reader = Reader::over(std::span(stream));
  EXPECT_EQ(every::EveryKind::read(reader).title, "Zo\u00EB Keller \u2014 \U0001F600");
  const Error e = every::Leaf::tryRead(reader).error();
  EXPECT_EQ(e.status, kInvalidValue);
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(10));
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(138));
}

// A read that fails names the field it was for.
TEST(GeneratedEveryKind, ReadFailuresNameTheField) {
  std::vector<std::byte> stream = fileBytes("every_kind.qern");
  stream[2] = std::byte{27};  // the first record's body now ends inside its 16_32 value
  Reader reader = Reader::over(std::span(stream));
  const Error e = every::tryReadAll(reader).error();
  EXPECT_EQ(e.status, kPastBody) << e.message();
  EXPECT_EQ(e.what.rfind("EveryKind.large: ", 0), 0u) << e.what;
  EXPECT_EQ(e.recordOffset, std::optional<uint64_t>(0));
}

struct Refused {
  const char* name;
  std::function<void(every::EveryKind&)> change;
  const char* field;
  uint16_t type = 10;  // of the innermost record being written
};

class GeneratedEveryKindRefuses : public ::testing::TestWithParam<Refused> {};

// Values the stream could not give back as they are: nothing comes out of the write.
TEST_P(GeneratedEveryKindRefuses, AndTheWriteGivesNoBytes) {
  every::EveryKind value = std::get<every::EveryKind>(everyKindValues()[0]);
  GetParam().change(value);
  Writer w = Writer::create();
  const Error e = value.tryWrite(w).error();
  EXPECT_EQ(e.status, kInvalidValue) << e.message();
  EXPECT_EQ(e.what.rfind(GetParam().field, 0), 0u) << e.what;
  EXPECT_EQ(e.recordType, std::optional<uint16_t>(GetParam().type));
  EXPECT_FALSE(w.tryBytes().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Values, GeneratedEveryKindRefuses,
    ::testing::Values(
        Refused{"block_of_another_size", [](every::EveryKind& v) { v.magic.pop_back(); }, "EveryKind.magic: "},
        Refused{"optional_after_an_absent_one", [](every::EveryKind& v) { v.note.reset(); }, "EveryKind.revision: "},
        Refused{"repeat_after_an_absent_optional", [](every::EveryKind& v) { v.revision.reset(); },
                "EveryKind.marks: "},
        Refused{"out_of_range_in_a_nested_record",
                [](every::EveryKind& v) { std::get<every::Leaf>(*v.child).id = 40000; },
                "EveryKind.child: Leaf.id: ", 11}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

// Optional trailing values: present, or absent together with what follows them.
TEST(GeneratedEveryKind, AbsentTrailingValuesReadBackAbsent) {
  every::EveryKind value = std::get<every::EveryKind>(everyKindValues()[0]);
  value.revision.reset();
  value.marks.clear();
  every::EveryKind none = value;
  none.note.reset();
  Writer w = Writer::create();
  value.write(w);
  none.write(w);
  const std::vector<std::byte> bytes = w.vector();
  Reader reader = Reader::over(std::span(bytes));
  EXPECT_EQ(every::EveryKind::read(reader), value);
  EXPECT_EQ(every::EveryKind::read(reader), none);
}

}  // namespace
}  // namespace qern::testing
