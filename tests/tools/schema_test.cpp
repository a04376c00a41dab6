// Schema files: what a description holds, how entries are found, and errors that say where a file is wrong.
#include "schema.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace qern::tool {
namespace {

TEST(Schema, ReadsFieldsNamesBlocksAndRepeatedGroups) {
  const Schema schema = Schema::parse(R"({"records": [
      {"type": 12, "name": "point", "body": ["ushort", {"name": "label", "kind": "string"}, "block:3",
                                             {"repeat": ["record", "date"]}]},
      {"type": 2000, "schema": 1361, "body": ["twipRect"]}]})",
                                      "s.json");
  ASSERT_EQ(schema.records().size(), 2u);
  const RecordDescription& point = schema.records()[0];
  EXPECT_EQ(point.name, "point");
  ASSERT_EQ(point.body.size(), 4u);
  EXPECT_EQ(point.body[0].kind, Kind::UShort);
  EXPECT_EQ(point.body[1].kind, Kind::String);
  EXPECT_EQ(point.body[1].name, "label");
  EXPECT_EQ(point.body[2].kind, Kind::Block);
  EXPECT_EQ(point.body[2].blockSize, 3u);
  ASSERT_TRUE(point.body[3].isRepeat());
  EXPECT_EQ(point.body[3].repeat[0].kind, Kind::Record);
  EXPECT_EQ(point.body[3].repeat[1].kind, Kind::Date);
}

TEST(Schema, AnEntryWithASchemaWinsOverOneWithout) {
  const Schema schema = Schema::parse(R"({"records": [
      {"type": 7, "name": "any", "body": []},
      {"type": 7, "schema": 5, "name": "five", "body": []}]})",
                                      "s.json");
  EXPECT_EQ(schema.find(7, 5)->name, "five");
  EXPECT_EQ(schema.find(7, 0x0550)->name, "any");
  EXPECT_EQ(schema.find(8, 0x0550), nullptr);
  const Schema only = Schema::parse(R"({"records": [{"type": 7, "schema": 5, "body": []}]})", "s.json");
  EXPECT_EQ(only.find(7, 0x0550), nullptr);
}

TEST(Schema, ErrorsNameTheFileAndThePlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{", "s.json: not valid JSON"},
      {R"({"records": [{"type": 1e999}]})", "s.json: not valid JSON"},
      {"[]", "s.json: a schema is an object with a \"records\" list"},
      {R"({"records": [{"body": []}]})", "s.json: records[0]: needs \"type\""},
      {R"({"records": [{"type": 70000}]})", "records[0].type: must be a whole number from 0 to 65535"},
      {R"({"records": [{"type": 1, "body": ["ushrot"]}]})", "records[0].body[0]: unknown kind \"ushrot\""},
      {R"({"records": [{"type": 1, "body": ["block:0"]}]})", "records[0].body[0]: \"block:0\": a block needs a size"},
      {R"({"records": [{"type": 1, "body": ["block"]}]})", "unknown kind \"block\""},
      {R"({"records": [{"type": 1, "body": ["raw"]}]})", "unknown kind \"raw\""},
      {R"({"records": [{"type": 1, "body": [{"repeat": ["byte"]}, "byte"]}]})", "must be the last field"},
      {R"({"records": [{"type": 1, "body": [{"repeat": [{"repeat": ["byte"]}]}]}]})", "cannot hold another one"},
      {R"({"records": [{"type": 1, "body": [{"repeat": []}]}]})", "needs at least one field"},
      {R"({"records": [{"type": 1, "bdy": []}]})", "records[0]: unknown key \"bdy\""},
      {R"({"records": [{"type": 1}, {"type": 1}]})", "records[1]: type 1 is described twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Schema::parse(c.text, "s.json");
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qern::tool
