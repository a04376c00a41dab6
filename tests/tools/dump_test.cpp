// qern dump: rows and JSON for headers, typed values, guesses, mismatches and headers the writers
// would not produce.
#include <gtest/gtest.h>

#include "errors.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::bytes;
using testing::dump;
using testing::dumpJson;
using testing::rows;

// The nesting example of the format: record 12 holding the ushort 7 and record 13 holding "abc".
const char* const kNested = "40 0c 09 00 07 40 0d 04 61 62 63 00";

const Schema& nestedSchema() {
  static const Schema schema = Schema::parse(R"({"records": [
      {"type": 12, "name": "outer", "body": [{"name": "id", "kind": "ushort"}, "record"]},
      {"type": 13, "name": "inner", "body": ["string"]}]})",
                                             "nested.json");
  return schema;
}

TEST(Dump, ShowsEachRecordsHeaderAndABodyPreview) {
  // Record 12; record 2000 under schema 0x0551 (extended form); a record declaring counted strings;
  // one whose 4-byte length field holds 1; an empty record.
  const testing::Run run =
      dump(bytes("40 0c 02 00 07  64 00 07 d0 05 51 03 41 42 00  50 0d 01 ff  c0 0e 00 00 00 01 2a  00 05"));
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "    offset hdr       size  item");
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          2  record 12                           00 07                   "
                               "                         ..",
                               "         5   7          3  record 2000 schema 0x0551 [ext]     41 42 00                "
                               "                         AB.",
                               "        15   3          1  record 13 [counted]                 ff                      "
                               "                         .",
                               "        19   6          1  record 14 [wide-length]             2a                      "
                               "                         *",
                               "        26   2          0  record 5",
                           }));
  EXPECT_EQ(run.err, "");
}

TEST(Dump, PreviewsSixteenBytesAndHexShowsThemAll) {
  std::string body;
  for (int i = 0; i < 20; ++i) body += " 4" + std::string(1, "0123456789abcdef"[i % 16]);
  const std::vector<uint8_t> data = bytes("40 07 14" + body);
  EXPECT_EQ(
      rows(dump(data).out),
      (std::vector<std::string>{"         0   3         20  record 7                            "
                                "40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  @ABCDEFGHIJKLMNO  (+4 bytes)"}));
  DumpOptions all;
  all.allBytes = true;
  EXPECT_EQ(rows(dump(data, all).out),
            (std::vector<std::string>{"         0   3         20  record 7                            "
                                      "40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  @ABCDEFGHIJKLMNO",
                                      "        19                                                     40 41 42 43      "
                                      "                                @ABC"}));
}

TEST(Dump, ASchemaTurnsBodiesIntoTypedValuesWithOffsetsAndSizes) {
  const testing::Run run = dump(bytes(kNested), {}, &nestedSchema());
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          9  record 12 outer",
                               "         3              2    ushort id = 7",
                               "         5   3          4    record 13 inner",
                               "         8              4      string = \"abc\"",
                           }));
}

TEST(Dump, JsonCarriesOffsetsHeadersAndTypedValues) {
  const Json document = dumpJson(bytes(kNested), &nestedSchema());
  const Json expected = Json::parse(R"({"format": "qern-records", "version": 1, "source": "test", "size": 12,
    "records": [{"offset": 0, "headerLength": 3, "bodyLength": 9, "type": 12, "schema": 1360, "header": "400c09",
      "name": "outer", "values": [{"ushort": 7, "offset": 3, "size": 2, "name": "id"},
        {"record": {"offset": 5, "headerLength": 3, "bodyLength": 4, "type": 13, "schema": 1360, "header": "400d04",
          "name": "inner", "values": [{"string": "abc", "offset": 8, "size": 4}]}}]}],
    "problems": [], "complete": true})");
  EXPECT_EQ(document, expected);
}

TEST(Dump, NestedShowsBodiesThatParseAsRecordsAsAGuess) {
  DumpOptions options;
  options.nested = true;
  const testing::Run run = dump(bytes("40 01 02 00 02  40 03 03 01 02 03"), options);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          2  record 1 (nested records: a guess)",
                               "         3   2          0    record 2",
                               // 01 02 03 is no whole record (a 1-byte header word), so it stays raw.
                               "         5   3          3  record 3                            01 02 03                "
                               "                         ...",
                           }));
  const Json document = dumpJson(bytes("40 01 02 00 02"), nullptr, true);
  EXPECT_EQ(document["records"][0]["guess"], true);
  EXPECT_EQ(document["records"][0]["values"][0]["record"]["type"], 2);
}

TEST(Dump, ABodyThatStopsMatchingIsReportedWhereItStopsAndTheRestShownRaw) {
  const Schema schema = Schema::parse(R"({"records": [{"type": 9, "body": ["byte", "ulong", "string"]}]})", "s");
  const testing::Run run = dump(bytes("40 09 04 05 00 07 41  00 05"), {}, &schema);
  EXPECT_EQ(run.exit, kExitDamaged);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          4  record 9",
                               "         3              1    byte = 5",
                               "         4                   ! ulong needs 4 bytes; only 3 are left in the body",
                               "         4              3    raw                               00 07 41                "
                               "                         ..A",
                               "         7   2          0  record 5",
                           }));
  EXPECT_EQ(run.err, "qern: 1 body does not match the schema (marked with !)\n");
  // An empty body leaves nothing to show raw.
  EXPECT_EQ(
      rows(dump(bytes("00 09"), {}, &schema).out),
      (std::vector<std::string>{"         0   2          0  record 9",
                                "         2                   ! byte needs 1 byte; only 0 are left in the body"}));

  const Json document = dumpJson(bytes("40 09 02 05 06"), &schema);
  const Json& record = document["records"][0];
  EXPECT_EQ(record["mismatch"]["offset"], 4);
  EXPECT_EQ(record["values"][1], Json::parse(R"({"raw": "06", "offset": 4, "size": 1})"));
  EXPECT_EQ(document["problems"][0]["context"], "in record 9 at offset 0");
}

TEST(Dump, StringsAreReadInTheFormTheirOwnRecordDeclares) {
  // Record 20 declares counted strings: "ab", then a nested record 13 with the terminated "x", then "cd".
  // After the nested header the component reads terminated strings until this record's form is restored.
  const Schema schema = Schema::parse(R"({"records": [{"type": 20, "body": ["string", "record", "string"]},
                                                      {"type": 13, "body": ["string"]}]})",
                                      "s");
  const std::vector<uint8_t> data = bytes("50 14 13  00 00 00 03 61 62 00  40 0d 02 78 00  00 00 00 03 63 64 00");
  const testing::Run run = dump(data, {}, &schema);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3         19  record 20 [counted]",
                               "         3              7    string = \"ab\"",
                               "        10   3          2    record 13",
                               "        13              2      string = \"x\"",
                               "        15              7    string = \"cd\"",
                               // The writers store terminated strings, so these values rebuild other bytes.
                               "         3                   ! these values do not rebuild the body byte for byte "
                               "(first difference here); --json keeps the body raw",
                           }));

  const Json document = dumpJson(data, &schema);
  const Json& record = document["records"][0];
  EXPECT_EQ(record["nonCanonical"], Json::parse(R"(["countedStrings"])"));
  EXPECT_EQ(record["values"],
            Json::parse(R"([{"raw": "00000003616200400d02780000000003636400", "offset": 3, "size": 19}])"));
  EXPECT_EQ(record["decoded"][2], Json::parse(R"({"string": "cd", "offset": 15, "size": 7})"));
}

TEST(Dump, CompactValuesStoredWiderThanNeededAreFlaggedAndKeptRaw) {
  // The 8/16 form of 5 stored in two bytes (80 05): it reads as 5, which the writers store as 05.
  const Schema schema = Schema::parse(R"({"records": [{"type": 4, "body": ["8_16", "8_16"]}]})", "s");
  const std::vector<uint8_t> data = bytes("40 04 03 07 80 05");
  const testing::Run run = dump(data, {}, &schema);
  EXPECT_EQ(run.exit, kExitOk);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          3  record 4",
                               "         3              1    8_16 = 7",
                               "         4              2    8_16 = 5",
                               "         4                   ! these values do not rebuild the body byte for byte "
                               "(first difference here); --json keeps the body raw",
                           }));
  const Json document = dumpJson(data, &schema);
  const Json& record = document["records"][0];
  EXPECT_EQ(record["values"], Json::parse(R"([{"raw": "078005", "offset": 3, "size": 3}])"));
  EXPECT_EQ(record["decoded"][1], Json::parse(R"({"8_16": 5, "offset": 4, "size": 2})"));
}

TEST(Dump, DamagedDataGivesEverythingUpToTheDamage) {
  const testing::Run run = dump(bytes("40 0c 02 00 07  40 0d 09 61 62"));
  EXPECT_EQ(run.exit, kExitDamaged);
  EXPECT_EQ(rows(run.out), (std::vector<std::string>{
                               "         0   3          2  record 12                           00 07                   "
                               "                         ..",
                               "         5   3          9  record 13",
                               "         8              2    raw                               61 62                   "
                               "                         ab",
                               "        10                   ! the body runs past the end: 2 of its 9 bytes are there",
                           }));
  EXPECT_EQ(run.err,
            "qern: damaged data at offset 5: the record of type 13 declares a body of 9 bytes at offset 8, which runs "
            "past the end of the data at 10 (7 bytes missing)\n");
  const Json document = dumpJson(bytes("40 0c 02 00 07  40 0d 09 61 62"));
  EXPECT_EQ(document["complete"], false);
  EXPECT_EQ(document["records"][1]["truncated"], true);
  EXPECT_EQ(document["problems"][0]["offset"], 5);
}

}  // namespace
}  // namespace qern::tool
