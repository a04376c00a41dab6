// qern build: the bytes each value kind becomes, records the writers cannot reproduce, malformed documents.
#include <gtest/gtest.h>

#include "errors.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::build;
using testing::bytes;
using testing::hex;

TEST(Build, EveryKindBecomesItsWireBytes) {
  const Json document = Json::parse(R"({"records": [{"type": 7, "values": [
      {"byte": 255}, {"char": 65}, {"schar": -2}, {"short": -2}, {"ushort": 65534}, {"long": -1}, {"ulong": 1},
      {"double": 1.0}, {"8_16": 300}, {"16_32": 32768}, {"enum": 200}, {"twip": 5},
      {"twipPoint": {"x": 1, "y": 2}}, {"twipSize": {"cx": 3, "cy": 4}},
      {"twipRect": {"left": 1, "top": 2, "right": 3, "bottom": 4}},
      {"block": "0a0b"}, {"raw": "ff"}, {"string": "é"}, {"date": "2000-01-01"}, {"time": "12:34:56"},
      {"dateTime": "2000-01-01T12:00:00"}, {"record": {"type": 2000, "schema": 1361, "values": []}}]}]})");
  EXPECT_EQ(hex(build(document)),
            "40 07 4d "
            "ff 41 fe ff fe ff fe ff ff ff ff 00 00 00 01 3f f0 00 00 00 00 00 00 81 2c 80 00 80 00 80 c8 00 05 "
            "00 01 00 02 00 03 00 04 00 01 00 02 00 03 00 04 0a 0b ff c3 a9 00 00 25 68 58 00 00 b0 f0 "
            "00 25 68 58 00 00 a8 c0 24 00 07 d0 05 51");
}

TEST(Build, BitPatternsAndLoneSurrogatesSurviveTheRoundTrip) {
  const Json document =
      Json::parse(R"([{"type": 3, "values": [{"double": "0x7ff8000000000001"}, {"string": [55296, 97]}]}])");
  const std::vector<uint8_t> data = build(document);
  EXPECT_EQ(hex(data), "40 03 0d 7f f8 00 00 00 00 00 01 ed a0 80 61 00");
  const Schema schema = Schema::parse(R"({"records": [{"type": 3, "body": ["double", "string"]}]})", "s");
  const Json dumped = testing::dumpJson(data, &schema);
  const Json& values = dumped["records"][0]["values"];
  EXPECT_EQ(values[0]["double"], "0x7ff8000000000001");
  EXPECT_EQ(values[1]["string"], Json::parse("[55296, 97]"));
  EXPECT_EQ(build(dumped), data);
}

TEST(Build, RefusesHeadersTheWritersCannotReproduceUnlessAskedForTheirForm) {
  // A record of type 12 whose 4-byte length field holds 2.
  const std::vector<uint8_t> wide = bytes("c0 0c 00 00 00 02 00 07");
  const Json dumped = testing::dumpJson(wide);
  try {
    build(dumped);
    ADD_FAILURE() << "built";
  } catch (const DataError& error) {
    EXPECT_STREQ(error.what(),
                 "records[0] (the record at offset 0) cannot be rebuilt byte for byte: its header uses a wider length "
                 "field than its body length needs. --canonical writes the writers' header instead");
  }
  std::string warnings;
  EXPECT_EQ(hex(build(dumped, true, &warnings)), "40 0c 02 00 07");
  EXPECT_EQ(warnings,
            "qern: warning: records[0] (the record at offset 0): written with the writers' header (its own uses a "
            "wider length field than its body length needs)\n");
}

TEST(Build, CountedStringsAreRewrittenFromDecodedValuesOrRefused) {
  const std::vector<uint8_t> counted = bytes("50 14 07 00 00 00 03 61 62 00");
  const Schema schema = Schema::parse(R"({"records": [{"type": 20, "body": ["string"]}]})", "s");
  // With a schema the strings are known, and the writers store them terminated.
  EXPECT_EQ(hex(build(testing::dumpJson(counted, &schema), true)), "40 14 03 61 62 00");
  // Without one the body is raw bytes whose strings would be read in the other form.
  EXPECT_THROW(build(testing::dumpJson(counted), true), DataError);
  EXPECT_THROW(build(testing::dumpJson(counted, &schema), false), DataError);
}

TEST(Build, RefusesATruncatedRecord) {
  const Json dumped = testing::dumpJson(bytes("40 0c 05 00 07"));
  ASSERT_EQ(dumped["records"][0]["truncated"], true);
  EXPECT_THROW(build(dumped, true), DataError);
}

// Values the platform cannot convert, and the ten days the stored calendar lacks, are refused rather
// than stored as some other date; the days on either side of the gap are kept.
TEST(Build, DatesOutsideTheStoredCalendarAreRefused) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case refused[] = {
      {R"({"date": 1e308})", "date: must be a valid date such as \"2000-01-01\", or a DATE number"},
      {R"({"date": -700000})", "date: must be a valid date"},
      {R"({"date": 3000000})", "date: must be a valid date"},
      {R"({"dateTime": -1e300})", "dateTime: must be a valid dateTime"},
      {R"({"time": 1e9})", "time: must be a valid time such as \"12:34:56\""},
      {R"({"date": "1582-10-05"})", "date: 1582-10-05 to 1582-10-14 are no days of the stored calendar"},
      {R"({"date": "1582-10-14"})", "date: 1582-10-05 to 1582-10-14 are no days of the stored calendar"},
      {R"({"dateTime": "1582-10-10T12:00:00"})", "dateTime: 1582-10-05 to 1582-10-14 are no days"},
      {R"({"date": -115863})", "date: 1582-10-05 to 1582-10-14 are no days"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.value);
    try {
      build(Json::parse(std::string(R"([{"type": 1, "values": [)") + c.value + "]}]"));
      ADD_FAILURE() << "built";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("records[0].values[0].") + c.message), std::string::npos)
          << error.what();
    }
  }
  const Json kept = Json::parse(R"([{"type": 1, "values": [{"date": "1582-10-04"}, {"date": "1582-10-15"},
      {"date": -657434}, {"date": 2958465}, {"time": 0.75}]}])");
  EXPECT_EQ(hex(build(kept)), "40 01 14 00 23 15 17 00 23 15 18 00 1a d1 8e 00 51 fe 2b 00 00 fd 20");
}

// A dump that ends inside a header says so; its records rebuild a shorter stream, which build refuses.
TEST(Build, RefusesADocumentThatSaysItsDataIsDamaged) {
  const Json dumped = testing::dumpJson(bytes("40 0c 02 00 07  40"));
  ASSERT_EQ(dumped["complete"], false);
  try {
    build(dumped);
    ADD_FAILURE() << "built";
  } catch (const DataError& error) {
    EXPECT_STREQ(error.what(),
                 "the document says its data is damaged at offset 5 (a record header needs at least 2 bytes; only 1 "
                 "is left in the data), so the bytes from there on are not in it and it cannot be rebuilt byte for "
                 "byte");
  }
  Json edited = dumped;
  edited.erase("problems");
  EXPECT_THROW(build(edited), DataError);
  edited["complete"] = "yes";
  EXPECT_THROW(build(edited), UsageError);
  edited["complete"] = true;
  EXPECT_EQ(hex(build(edited)), "40 0c 02 00 07");
}

TEST(Build, MalformedDocumentsAreReportedWithThePlace) {
  struct Case {
    const char* document;
    const char* message;
  };
  const Case cases[] = {
      {R"({"records": 5})", "a document is an object with a \"records\" list, or a list of records"},
      {R"([{"values": []}])", "records[0]: a record needs \"type\""},
      {R"([{"type": 1, "typo": 1}])", "records[0]: unknown key \"typo\""},
      {R"([{"type": 1, "values": [{"ushort": 70000}]}])",
       "records[0].values[0].ushort: must be a whole number from 0 to 65535"},
      {R"([{"type": 1, "values": [{"8_16": -1}]}])",
       "records[0].values[0].8_16: must be a whole number from 0 to 32767"},
      {R"([{"type": 1, "values": [{"twip": 2147483648}]}])", "twip: must be a whole number from 0 to 2147483647"},
      {R"([{"type": 1, "values": [{"ushort": 1, "byte": 2}]}])", "a value has one kind key"},
      {R"([{"type": 1, "values": [{"usort": 1}]}])", "records[0].values[0]: unknown key \"usort\""},
      {R"([{"type": 1, "values": [{"string": "a\u0000b"}]}])", "holds U+0000"},
      {R"([{"type": 1, "values": [{"date": "2023-02-30"}]}])", "date: must be a valid date such as \"2000-01-01\""},
      {R"([{"type": 1, "values": [{"time": "25:00:00"}]}])", "must be a valid time"},
      {R"([{"type": 1, "values": [{"raw": "abc"}]}])", "raw: must be a string of hexadecimal digit pairs"},
      {R"([{"type": 1, "values": [{"twipPoint": {"x": 1}}]}])", "twipPoint: needs \"y\""},
      {R"([{"type": 1, "values": [{"record": {"type": 2, "values": [{"long": 1.5}]}}]}])",
       "records[0].values[0].record.values[0].long: must be a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      build(Json::parse(c.document));
      ADD_FAILURE() << "built";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qern::tool
