// qern gen --cpp beside the schema language it reads: optional trailing fields, the names the
// generated code gives, and the schemas it refuses.
#include <gtest/gtest.h>

#include "errors.h"
#include "gen_cpp.h"
#include "schema.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::bytes;
using testing::dump;

TEST(SchemaOptional, TrailingFieldsMayBeAbsentAndOnlyTrailingOnes) {
  const Schema schema = Schema::parse(R"({"records": [{"type": 1, "body": ["ushort",
      {"name": "note", "kind": "string", "optional": true}, {"kind": "ulong", "optional": true},
      {"repeat": ["byte"]}]}]})",
                                      "s.json");
  EXPECT_FALSE(schema.records()[0].body[0].optional);
  EXPECT_TRUE(schema.records()[0].body[1].optional);
  EXPECT_TRUE(schema.records()[0].body[2].optional);
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"records": [{"type": 1, "body": [{"kind": "byte", "optional": true}, "byte"]}]})",
       "records[0].body[1]: follows an optional field"},
      {R"({"records": [{"type": 1, "body": [{"kind": "byte", "optional": 1}]}]})", "optional: must be true or false"},
      {R"({"records": [{"type": 1, "body": [{"repeat": ["byte"], "optional": true}]}]})", "cannot be optional"},
  };
  for (const Case& c : cases) {
    try {
      (void)Schema::parse(c.text, "s.json");
      ADD_FAILURE() << c.text;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A body that ends before its optional values matches its description; one that ends before a
// required value does not.
TEST(SchemaOptional, DumpAcceptsABodyWithoutItsTrailingValues) {
  const Schema schema = Schema::parse(
      R"({"records": [{"type": 1, "body": ["ushort", {"name": "note", "kind": "string", "optional": true}]},
                      {"type": 2, "body": ["ushort", "string"]}]})",
      "s.json");
  EXPECT_EQ(dump(bytes("40 01 02 00 07  40 01 04 00 07 41 00"), {}, &schema).exit, kExitOk);
  EXPECT_EQ(dump(bytes("40 02 02 00 07"), {}, &schema).exit, kExitDamaged);
}

TEST(GenCpp, NamesComeFromTheSchemaAndCollisionsAreRefused) {
  const Schema schema = Schema::parse(R"({"records": [
      {"type": 1, "name": "book loan", "body": [{"name": "due-date", "kind": "date"}, {"name": "class", "kind": "byte"},
                                                "ushort", {"repeat": ["record"]}]},
      {"type": 2, "body": []}]})",
                                      "s.json");
  const std::string text = generateCpp(schema, GenCppOptions{"lib::v1", "s.json", "r.hpp"});
  for (const char* expected : {"struct BookLoan {", "std::chrono::sys_days due_date{};", "uint8_t class_{};",
                               "uint16_t value3{};", "std::vector<Nested<AnyRecord>> records{};", "struct Record2 {",
                               "namespace lib::v1 {", "// r.hpp: the record types of s.json"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  const Schema twice = Schema::parse(
      R"({"records": [{"type": 1, "body": [{"name": "a b", "kind": "byte"}, {"name": "a-b", "kind": "byte"}]}]})",
      "s.json");
  EXPECT_THROW(generateCpp(twice, GenCppOptions{"records", "s.json", "r.hpp"}), UsageError);
  EXPECT_THROW(generateCpp(schema, GenCppOptions{"class", "s.json", "r.hpp"}), UsageError);
  EXPECT_THROW(generateCpp(schema, GenCppOptions{"a::", "s.json", "r.hpp"}), UsageError);
}

}  // namespace
}  // namespace qern::tool
