// Reading schema files into record descriptions, with errors that say where the file is wrong.
#include "schema.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "errors.h"
#include "input.h"

namespace qern::tool {

namespace {

using nlohmann::json;

constexpr const char* kAfterOptional =
    "follows an optional field, so it must be optional too: a body ends before its trailing values";

class SchemaReader {
 public:
  explicit SchemaReader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void fail(const std::string& where, const std::string& message) const {
    throw UsageError(source_ + ": " + (where.empty() ? "" : where + ": ") + message);
  }

  uint16_t readWord(const json& value, const std::string& where) const {
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 0xFFFF) {
      fail(where, "must be a whole number from 0 to 65535");
    }
    return static_cast<uint16_t>(value.get<int64_t>());
  }

  Field readKind(const std::string& text, const std::string& where) const {
    Field field;
    if (text.rfind("block:", 0) == 0) {
      const std::string digits = text.substr(6);
      uint64_t size = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || size == 0 ||
          size > 0xFFFFFFFFu) {
        fail(where, "\"" + text + "\": a block needs a size from 1 to 4294967295, as in \"block:16\"");
      }
      field.kind = Kind::Block;
      field.blockSize = static_cast<uint32_t>(size);
      return field;
    }
    const std::optional<Kind> kind = kindFromName(text, false);
    if (!kind) fail(where, "unknown kind \"" + text + "\" (kinds: " + schemaKindList() + ")");
    field.kind = *kind;
    return field;
  }

  std::vector<Field> readFields(const json& list, const std::string& where, bool inRepeat) const {
    if (!list.is_array()) fail(where, "must be a list of fields");
    std::vector<Field> fields;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      const bool afterOptional = !fields.empty() && fields.back().optional;
      if (afterOptional && list[i].is_string()) fail(at, kAfterOptional);
      Field field = readField(list[i], at, inRepeat, i + 1 == list.size());
      if (afterOptional && !field.optional && !field.isRepeat()) fail(at, kAfterOptional);
      fields.push_back(std::move(field));
    }
    return fields;
  }

  // A kind name, or an object with "kind" or "repeat" and optionally "name" and "optional".
  Field readField(const json& item, const std::string& at, bool inRepeat, bool last) const {
    if (item.is_string()) return readKind(item.get<std::string>(), at);
    if (!item.is_object()) fail(at, "a field is a kind name or an object with \"kind\" or \"repeat\"");
    for (const auto& [key, value] : item.items()) {
      if (key != "kind" && key != "name" && key != "repeat" && key != "optional")
        fail(at, "unknown key \"" + key + "\"");
    }
    Field field;
    if (item.contains("repeat")) {
      if (item.contains("kind")) fail(at, "a field has either \"kind\" or \"repeat\", not both");
      if (inRepeat) fail(at, "a repeated group cannot hold another one");
      if (!last) fail(at, "a repeated group runs to the end of the body, so it must be the last field");
      field.repeat = readFields(item["repeat"], at + ".repeat", true);
      if (field.repeat.empty()) fail(at + ".repeat", "a repeated group needs at least one field");
    } else if (item.contains("kind") && item["kind"].is_string()) {
      field = readKind(item["kind"].get<std::string>(), at + ".kind");
    } else {
      fail(at, "a field object needs \"kind\" (a kind name) or \"repeat\"");
    }
    if (item.contains("name")) {
      if (!item["name"].is_string()) fail(at + ".name", "must be a string");
      field.name = item["name"].get<std::string>();
    }
    if (item.contains("optional")) {
      if (!item["optional"].is_boolean()) fail(at + ".optional", "must be true or false");
      field.optional = item["optional"].get<bool>();
      if (field.optional && (inRepeat || field.isRepeat()))
        fail(at, "a repeated group and its fields cannot be optional; the group may already repeat no times");
    }
    return field;
  }

  RecordDescription readRecord(const json& entry, const std::string& where) const {
    if (!entry.is_object()) fail(where, "must be an object with \"type\" and \"body\"");
    for (const auto& [key, value] : entry.items()) {
      if (key != "type" && key != "schema" && key != "name" && key != "body")
        fail(where, "unknown key \"" + key + "\"");
    }
    if (!entry.contains("type")) fail(where, "needs \"type\"");
    RecordDescription description;
    description.type = readWord(entry["type"], where + ".type");
    if (entry.contains("schema")) description.schema = readWord(entry["schema"], where + ".schema");
    if (entry.contains("name")) {
      if (!entry["name"].is_string()) fail(where + ".name", "must be a string");
      description.name = entry["name"].get<std::string>();
    }
    if (entry.contains("body")) description.body = readFields(entry["body"], where + ".body", false);
    return description;
  }

 private:
  std::string source_;
};

}  // namespace

Schema Schema::parse(const std::string& text, const std::string& source) {
  const SchemaReader reader(source);
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {  // also a number too large for a double
    reader.fail("", std::string("not valid JSON: ") + error.what());
  }
  if (!document.is_object() || !document.contains("records")) {
    reader.fail("", "a schema is an object with a \"records\" list");
  }
  for (const auto& [key, value] : document.items()) {
    if (key != "records" && key != "description") reader.fail("", "unknown key \"" + key + "\"");
  }
  const json& records = document["records"];
  if (!records.is_array()) reader.fail("records", "must be a list");

  Schema schema;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string where = "records[" + std::to_string(i) + "]";
    RecordDescription description = reader.readRecord(records[i], where);
    const bool added =
        description.schema
            ? schema.exact_.emplace(uint32_t{description.type} << 16 | *description.schema, i).second
            : schema.anySchema_.emplace(description.type, i).second;
    if (!added) {
      reader.fail(where, "type " + std::to_string(description.type) +
                             (description.schema ? " with schema " + std::to_string(*description.schema) : "") +
                             " is described twice");
    }
    schema.records_.push_back(std::move(description));
  }
  return schema;
}

Schema Schema::load(const std::string& path) {
  refuseDirectory(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot open schema " + path);
  std::ostringstream text;
  if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
  if (in.bad() || !text) throw UsageError("cannot read schema " + path);
  return parse(text.str(), path);
}

std::unique_ptr<Schema> Schema::loadIfNamed(const std::string& path) {
  return path.empty() ? nullptr : std::make_unique<Schema>(load(path));
}

const RecordDescription* Schema::find(uint16_t type, uint16_t schema) const {
  if (const auto exact = exact_.find(uint32_t{type} << 16 | schema); exact != exact_.end()) {
    return &records_[exact->second];
  }
  const auto any = anySchema_.find(type);
  return any == anySchema_.end() ? nullptr : &records_[any->second];
}

}  // namespace qern::tool
