// dump --json fed to build gives back the same bytes: generated streams with nested records, every
// value kind, non-ASCII strings, dates, extended types and schemas other than the default.
#include <gtest/gtest.h>

#include <random>

#include "errors.h"
#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::build;
using testing::dumpJson;

const char* const kPlainKinds[] = {"byte",     "char",    "schar",  "short", "ushort", "long",      "ulong",
                                   "double",   "8_16",    "16_32",  "enum",  "twip",   "twipPoint", "twipSize",
                                   "twipRect", "block:3", "string", "date",  "time",   "dateTime"};

const char* const kStrings[] = {
    "", "abc", "Zürich", "日本語のテキスト", "emoji 😀 and ☃", "tab\tnew\nline", "Ωμέγα", "ends with a space "};

struct TypeLayout {
  uint16_t type;
  uint16_t schema;
  std::vector<std::string> fields;
  std::vector<std::string> repeat;
  bool leaf() const {
    auto isRecord = [](const std::string& kind) { return kind == "record"; };
    return std::none_of(fields.begin(), fields.end(), isRecord) && std::none_of(repeat.begin(), repeat.end(), isRecord);
  }
};

class StreamGenerator {
 public:
  explicit StreamGenerator(unsigned seed) : random_(seed) {
    const uint16_t types[] = {1, 12, 1023, 1024, 2000, 40000, 65535};
    const uint16_t schemas[] = {0x0550, 0x0550, 0x0551, 0, 0x8000, 65535, 0x0550};
    for (size_t i = 0; i < std::size(types); ++i) {
      TypeLayout layout{types[i], schemas[(i + seed) % std::size(schemas)], {}, {}};
      for (int n = pick(0, 5); n > 0; --n) layout.fields.push_back(kPlainKinds[pick(0, std::size(kPlainKinds) - 1)]);
      if (i >= 2) {
        for (int n = pick(0, 2); n > 0; --n) layout.fields.push_back("record");
        static const std::vector<std::string> groups[] = {{"record"}, {"string"}, {"ushort", "date"}, {}};
        layout.repeat = groups[pick(0, 3)];
      }
      layouts_.push_back(layout);
    }
  }

  Json schema() const {
    Json records = Json::array();
    for (const TypeLayout& layout : layouts_) {
      Json body = Json::array();
      for (const std::string& kind : layout.fields) body.push_back(kind);
      if (!layout.repeat.empty()) body.push_back(Json{{"repeat", layout.repeat}});
      Json entry{{"type", layout.type}, {"body", body}};
      if (layout.schema != 0x0550) entry["schema"] = layout.schema;
      records.push_back(entry);
    }
    return Json{{"records", records}};
  }

  Json document(int records) {
    Json list = Json::array();
    for (int i = 0; i < records; ++i) list.push_back(record(layouts_[pick(0, layouts_.size() - 1)], 0));
    return Json{{"records", list}};
  }

 private:
  int pick(int low, size_t high) { return std::uniform_int_distribution<int>(low, static_cast<int>(high))(random_); }
  int64_t edgeOr(std::initializer_list<int64_t> edges, int64_t low, int64_t high) {
    if (pick(0, 1)) return *(edges.begin() + pick(0, edges.size() - 1));
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }
  char* two(char* out, int value) {
    std::snprintf(out, 3, "%02d", value);
    return out;
  }

  Json record(const TypeLayout& layout, int depth) {
    Json values = Json::array();
    for (const std::string& kind : layout.fields) values.push_back(value(kind, depth));
    if (!layout.repeat.empty()) {
      for (int n = pick(0, 3); n > 0; --n) {
        for (const std::string& kind : layout.repeat) values.push_back(value(kind, depth));
      }
    }
    return Json{{"type", layout.type}, {"schema", layout.schema}, {"values", values}};
  }

  Json value(const std::string& kind, int depth) {
    char text[32];
    char a[3], b[3], c[3];
    if (kind == "byte" || kind == "char") return Json{{kind, pick(0, 255)}};
    if (kind == "schar") return Json{{kind, pick(0, 255) - 128}};
    if (kind == "short") return Json{{kind, edgeOr({-32768, -1, 0, 32767}, -32768, 32767)}};
    if (kind == "ushort") return Json{{kind, edgeOr({0, 255, 256, 65535}, 0, 65535)}};
    if (kind == "long") return Json{{kind, edgeOr({INT32_MIN, -1, 0, INT32_MAX}, INT32_MIN, INT32_MAX)}};
    if (kind == "ulong") return Json{{kind, edgeOr({0, 1, UINT32_MAX}, 0, UINT32_MAX)}};
    if (kind == "double") {
      static const double kDoubles[] = {0.0, 1.5, -2.25e-300, 1e300, 3.141592653589793, -739.5, 5e-324};
      return Json{{kind, pick(0, 1) ? kDoubles[pick(0, std::size(kDoubles) - 1)]
                                    : std::uniform_real_distribution<double>(-1e9, 1e9)(random_)}};
    }
    if (kind == "8_16" || kind == "enum") return Json{{kind, edgeOr({0, 127, 128, 32767}, 0, 32767)}};
    if (kind == "16_32" || kind == "twip") return Json{{kind, edgeOr({0, 32767, 32768, INT32_MAX}, 0, INT32_MAX)}};
    const auto twip = [&] { return edgeOr({0, 32767, 32768, INT32_MAX}, 0, INT32_MAX); };
    if (kind == "twipPoint") return Json{{kind, {{"x", twip()}, {"y", twip()}}}};
    if (kind == "twipSize") return Json{{kind, {{"cx", twip()}, {"cy", twip()}}}};
    if (kind == "twipRect")
      return Json{{kind, {{"left", twip()}, {"top", twip()}, {"right", twip()}, {"bottom", twip()}}}};
    if (kind == "block:3") {
      std::snprintf(text, sizeof text, "%02x%02x%02x", pick(0, 255), pick(0, 255), pick(0, 255));
      return Json{{"block", text}};
    }
    if (kind == "string") return Json{{kind, kStrings[pick(0, std::size(kStrings) - 1)]}};
    const std::string date = std::to_string(pick(1900, 2100)) + "-" + two(a, pick(1, 12)) + "-" + two(b, pick(1, 28));
    const std::string time = std::string(two(a, pick(0, 23))) + ":" + two(b, pick(0, 59)) + ":" + two(c, pick(0, 59));
    if (kind == "date") return Json{{kind, date}};
    if (kind == "time") return Json{{kind, time}};
    if (kind == "dateTime") return Json{{kind, date + "T" + time}};
    // A nested record; at the deepest level one that holds no further records.
    std::vector<const TypeLayout*> choices;
    for (const TypeLayout& layout : layouts_) {
      if (depth < 3 || layout.leaf()) choices.push_back(&layout);
    }
    return Json{{"record", record(*choices[pick(0, choices.size() - 1)], depth + 1)}};
  }

  std::mt19937 random_;
  std::vector<TypeLayout> layouts_;
};

// A dumped record as the generator writes records: type, schema and values, each value its kind alone.
Json essentials(const Json& record) {
  Json values = Json::array();
  for (const auto& value : record["values"]) {
    for (const auto& [key, member] : value.items()) {
      if (key == "offset" || key == "size" || key == "name") continue;
      values.push_back(Json{{key, key == "record" ? essentials(member) : member}});
    }
  }
  return Json{{"type", record["type"]}, {"schema", record["schema"]}, {"values", values}};
}

TEST(RoundTrip, GeneratedStreamsComeBackByteForByte) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    StreamGenerator generator(seed);
    const Schema schema = Schema::parse(generator.schema().dump(), "generated");
    const Json document = generator.document(5);
    const std::vector<uint8_t> stream = build(document);

    // With the schema every value comes back typed, as it went in, and rebuilds the same bytes.
    const Json typed = dumpJson(stream, &schema);
    ASSERT_EQ(typed["problems"], Json::array()) << typed["problems"].dump();
    for (size_t i = 0; i < document["records"].size(); ++i) {
      EXPECT_FALSE(typed["records"][i].contains("decoded")) << typed["records"][i].dump();
      EXPECT_EQ(essentials(typed["records"][i]), document["records"][i]);
    }
    EXPECT_EQ(build(typed), stream);

    // Without it the bodies travel raw, and as guessed nested records.
    EXPECT_EQ(build(dumpJson(stream)), stream);
    EXPECT_EQ(build(dumpJson(stream, nullptr, true)), stream);
    EXPECT_EQ(testing::check(stream, &schema).exit, 0);
  }
}

// Deeper than the dump describes (256 levels), the rest of a body is kept raw and still rebuilds.
// Record 1 holding `values` and then `inner`, moved in rather than copied.
Json wrap(Json inner, Json values) {
  Json nested;
  nested["record"] = std::move(inner);
  values.push_back(std::move(nested));
  Json record;
  record["type"] = 1;
  record["values"] = std::move(values);
  return record;
}

TEST(RoundTrip, DeeplyNestedRecordsComeBackToo) {
  Json record = Json{{"type", 2}, {"values", Json::array({Json{{"string", "deepest"}}})}};
  for (int level = 0; level < 300; ++level) record = wrap(std::move(record), Json::array({Json{{"ushort", level}}}));
  Json document;
  document["records"] = Json::array();
  document["records"].push_back(std::move(record));
  const std::vector<uint8_t> stream = build(document);
  const Schema schema = Schema::parse(R"({"records": [{"type": 1, "body": ["ushort", "record"]},
                                                      {"type": 2, "body": ["string"]}]})",
                                      "s");
  const Json typed = dumpJson(stream, &schema);
  ASSERT_EQ(typed["problems"].size(), 1u);
  EXPECT_EQ(typed["problems"][0]["message"], "records nest deeper than 256 levels here");
  EXPECT_EQ(build(typed), stream);
  EXPECT_EQ(build(dumpJson(stream, nullptr, true)), stream);

  Json tooDeep = Json{{"type", 2}};
  for (int level = 0; level < 1001; ++level) tooDeep = wrap(std::move(tooDeep), Json::array());
  Json list = Json::array();
  list.push_back(std::move(tooDeep));
  EXPECT_THROW(build(list), UsageError);
}

}  // namespace
}  // namespace qern::tool
