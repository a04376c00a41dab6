// qern check, and every command on damaged and random input: offsets of the damage, exit codes,
// and no crash whatever the bytes.
#include <gtest/gtest.h>

#include <random>

#include "errors.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::bytes;

TEST(Check, ReportsEachDamagedRecordWithItsOffsets) {
  struct Case {
    const char* data;
    int exit;
    std::string report;
  };
  const Case cases[] = {
      {"", kExitOk, "test: 0 records in 0 bytes: no damage found\n"},
      {"40 0c 02 00 07 00 05", kExitOk, "test: 2 records in 7 bytes: no damage found\n"},
      {"40", kExitDamaged,
       "offset 0: damaged: a record header needs at least 2 bytes; only 1 is left in the data\n"
       "test: 0 records in 1 bytes: 1 problem\n"},
      {"00 05 80 0c 01", kExitDamaged,
       "offset 2: damaged: the record header needs 4 bytes; only 3 are left in the data\n"
       "test: 1 record in 5 bytes: 1 problem\n"},
      {"64 00 07 d0 05", kExitDamaged,
       "offset 0: damaged: the record header needs 7 bytes; only 5 are left in the data\n"
       "test: 0 records in 5 bytes: 1 problem\n"},
      {"40 0c 02 00 07 40 0d 09 61 62", kExitDamaged,
       "offset 5: damaged: the record of type 13 declares a body of 9 bytes at offset 8, which runs past the end of "
       "the data at 10 (7 bytes missing)\n"
       "test: 2 records in 10 bytes: 1 problem\n"},
      {"c0 01 ff ff ff ff 00", kExitDamaged,
       "offset 0: damaged: the record of type 1 declares a body of 4294967295 bytes at offset 6, which runs past the "
       "end of the data at 7 (4294967294 bytes missing)\n"
       "test: 1 record in 7 bytes: 1 problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const testing::Run run = testing::check(bytes(c.data));
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(run.out, c.report);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Check, WithASchemaFindsNestedRecordsThatRunPastTheirParent) {
  const Schema schema = Schema::parse(R"({"records": [{"type": 12, "body": [{"repeat": ["record"]}]},
                                                      {"type": 13, "body": ["string"]}]})",
                                      "s");
  // Record 12's body of 10 bytes: record 13 with "ab", then record 13 claiming 4 bytes of which 1 is there.
  const std::vector<uint8_t> data = bytes("40 0c 0a 40 0d 03 61 62 00 40 0d 04 61  00 05");
  const testing::Run run = testing::check(data, &schema);
  EXPECT_EQ(run.exit, kExitDamaged);
  EXPECT_EQ(run.out,
            "offset 9: damaged: the nested record of type 13 declares a body of 4 bytes, which runs past its parent's "
            "end at offset 13 (3 bytes too long) (in record 12 at offset 0)\n"
            "test: 2 records and 1 nested in 15 bytes: 1 problem\n");
  // Without the schema nothing says the body holds records, and the stream is whole.
  EXPECT_EQ(testing::check(data).exit, kExitOk);
}

// The schema names every kind, so random bodies meet every load.
const Schema& everyKind() {
  static const Schema schema = Schema::parse(R"({"records": [
      {"type": 0, "body": ["byte", "char", "schar", "short", "ushort", "long", "ulong", "double"]},
      {"type": 1, "body": ["8_16", "16_32", "enum", "twip", "twipPoint", "twipSize", "twipRect"]},
      {"type": 2, "body": ["block:3", "string", "date", "time", "dateTime"]},
      {"type": 3, "body": [{"repeat": ["record"]}]},
      {"type": 4, "body": ["string", "record", "string"]},
      {"type": 1024, "body": [{"repeat": ["string"]}]}]})",
                                             "every-kind.json");
  return schema;
}

// Random bytes, and valid streams cut short or with bytes flipped: every command finishes with 0 or 1,
// never a component failure (2), and JSON output always parses.
TEST(Check, NoInputMakesAnyCommandFail) {
  std::mt19937 random(20240621);
  const std::vector<uint8_t> valid = bytes("40 03 0d 40 04 0a 61 00 40 00 03 00 01 02 62 00  44 00 02 00 00  00 05");
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> data;
    if (round % 2) {
      data = valid;
      data.resize(random() % (valid.size() + 1));
      for (int flips = random() % 3; flips > 0 && !data.empty(); --flips)
        data[random() % data.size()] ^= 1u << (random() % 8);
    } else {
      data.resize(random() % 64);
      for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 4 == 0 ? random() % 8 : random());
    }
    SCOPED_TRACE(testing::hex(data));
    DumpOptions text;
    text.nested = round % 3 == 0;
    text.allBytes = round % 5 == 0;
    DumpOptions json = text;
    json.json = true;
    const testing::Run runs[] = {testing::check(data), testing::check(data, &everyKind()), testing::dump(data, text),
                                 testing::dump(data, text, &everyKind()), testing::dump(data, json, &everyKind())};
    for (const testing::Run& run : runs) {
      EXPECT_TRUE(run.exit == kExitOk || run.exit == kExitDamaged) << run.err;
    }
    Json parsed;
    EXPECT_NO_THROW(parsed = Json::parse(runs[4].out));
  }
}

}  // namespace
}  // namespace qern::tool
