// Writing records from JSON: each value is checked by its kind's row (kinds.h) before it is saved, so
// nothing is stored other than what the document says.
#include "rebuild.h"

#include <algorithm>

#include "errors.h"
#include "header_layout.h"
#include "model.h"
#include "qern/qern.hpp"
#include "value_parse.h"

namespace qern::tool {

namespace {

struct DepthGuard {
  explicit DepthGuard(int& depth) : depth_(++depth) {}
  ~DepthGuard() { --depth_; }
  int& depth_;
};

bool isInformational(const std::string& key) { return key == "offset" || key == "size" || key == "name"; }

bool holdsRawBytes(const Json& values) {
  for (const auto& value : values) {
    if (value.is_object() && (value.contains("raw") || value.contains("block"))) return true;
  }
  return false;
}

std::string recordPlace(const Json& record, const std::string& where) {
  if (record.contains("offset") && record["offset"].is_number_unsigned()) {
    return where + " (the record at offset " + std::to_string(record["offset"].get<uint64_t>()) + ")";
  }
  return where;
}

const char* const kRecordKeys[] = {"offset",    "headerLength", "bodyLength", "type",         "schema",
                                   "header",    "name",         "flags",      "nonCanonical", "guess",
                                   "truncated", "values",       "mismatch",   "decoded",      "note"};

void checkRecordKeys(const Json& record, const std::string& where) {
  if (!record.is_object()) malformed(where, "a record is an object with \"type\" and \"values\"");
  for (const auto& [key, value] : record.items()) {
    if (std::find(std::begin(kRecordKeys), std::end(kRecordKeys), key) == std::end(kRecordKeys)) {
      malformed(where, "unknown key \"" + key + "\"");
    }
  }
  if (!record.contains("type")) malformed(where, "a record needs \"type\"");
}

qern::Writer writerOver(const qern::Object& codec) {
  Result<Writer> writer = Writer::tryOver(qern::Object(qern::Ref<ISQERN3>::copyOf(codec.get())));
  if (!writer) throw ComponentError(writer.error().what, writer.error().status);
  return std::move(writer).value();
}

std::vector<std::string> nonCanonical(const Json& record, const std::string& where) {
  std::vector<std::string> differences;
  if (!record.contains("nonCanonical")) return differences;
  const Json& list = record["nonCanonical"];
  if (!list.is_array()) malformed(where + ".nonCanonical", "must be a list of reasons");
  for (const auto& reason : list) {
    if (!reason.is_string()) malformed(where + ".nonCanonical", "must be a list of reasons");
    differences.push_back(reason.get<std::string>());
  }
  return differences;
}

}  // namespace

const Json& documentRecords(const Json& document) {
  if (document.is_array()) return document;
  if (document.is_object() && document.contains("records") && document["records"].is_array()) {
    return document["records"];
  }
  throw UsageError("a document is an object with a \"records\" list, or a list of records");
}

RecordWriter::RecordWriter(const qern::Object& codec, RebuildOptions options, Warn warn)
    : writer_(writerOver(codec)), options_(options), warn_(std::move(warn)) {}

template <class Into>
void RecordWriter::writeRecord(Into& into, const Json& record, const std::string& where) {
  checkRecordKeys(record, where);
  const auto type = static_cast<USHORT>(integerIn(record["type"], 0, 0xFFFF, where + ".type"));
  const auto schema = record.contains("schema")
                          ? static_cast<USHORT>(integerIn(record["schema"], 0, 0xFFFF, where + ".schema"))
                          : kDefaultSchema;
  const std::string place = recordPlace(record, where);
  if (record.contains("truncated") && record["truncated"] == true) {
    throw DataError(place + ": its body runs past the end of its data, so it cannot be rebuilt");
  }
  std::string valuesWhere = where + ".values";
  const Json& values = valuesToWrite(record, where, place, valuesWhere);
  if (!values.is_array()) malformed(valuesWhere, "must be a list of values");

  Result<OpenRecord> opened = into.tryRecord(type, schema);
  if (!opened) check(Status(std::move(opened).error()));
  for (size_t i = 0; i < values.size(); ++i) writeValue(*opened, values[i], valuesWhere + "[" + std::to_string(i) + "]");
  check(opened->tryClose());
}

// The record's "values", unless its header is not the writers' (rebuild.h): then it is refused, or
// with --canonical written from "decoded" where it declares counted strings.
const Json& RecordWriter::valuesToWrite(const Json& record, const std::string& where, const std::string& place,
                                        std::string& valuesWhere) {
  static const Json kNone = Json::array();
  const Json* values = record.contains("values") ? &record["values"] : &kNone;
  const std::vector<std::string> differences = nonCanonical(record, where);
  if (!options_.heedHeaders || differences.empty()) return *values;

  std::string reasons;
  for (const std::string& reason : differences) reasons += (reasons.empty() ? "" : "; ") + reasonText(reason);
  if (!options_.canonical) {
    throw DataError(place + " cannot be rebuilt byte for byte: its header " + reasons +
                    ". --canonical writes the writers' header instead");
  }
  const bool counted = std::find(differences.begin(), differences.end(), "countedStrings") != differences.end();
  if (counted && record.contains("decoded")) {
    values = &record["decoded"];
    valuesWhere = where + ".decoded";
  }
  if (counted && holdsRawBytes(*values)) {
    throw DataError(place +
                    " declares counted strings and keeps raw bytes; in the writers' form any strings in them "
                    "would be read as terminated strings. Describe its body with a schema first");
  }
  if (warn_) warn_(place + ": written with the writers' header (its own " + reasons + ")");
  return *values;
}

void RecordWriter::writeValue(OpenRecord& rec, const Json& value, const std::string& where) {
  if (!value.is_object()) malformed(where, "a value is an object with one kind key, such as {\"ushort\": 7}");
  std::optional<Kind> kind;
  std::string key;
  for (const auto& [name, member] : value.items()) {
    if (isInformational(name)) continue;
    const std::optional<Kind> named = kindFromName(name, true);
    if (!named) malformed(where, "unknown key \"" + name + "\"");
    if (kind) malformed(where, "a value has one kind key; this one has \"" + key + "\" and \"" + name + "\"");
    kind = named;
    key = name;
  }
  if (!kind) malformed(where, "a value needs a kind key, such as {\"ushort\": 7}");
  const Json& payload = value[key];
  const std::string at = where + "." + key;
  if (*kind == Kind::Record) {
    if (depth_ >= kMaxDepth) malformed(at, "records nest deeper than " + std::to_string(kMaxDepth) + " levels");
    const DepthGuard nested(depth_);
    writeRecord(rec, payload, at);
    return;
  }
  const KindInfo& info = kindInfo(*kind);
  Value parsed;
  parsed.kind = *kind;
  info.parse(payload, parsed, at);
  check(info.save(rec, parsed));
}

std::vector<uint8_t> RecordWriter::recordBytes(const Json& record, const std::string& where) {
  check(writer_.tryRestart());
  writeRecord(writer_, record, where);
  Result<Buffer> buffer = writer_.tryBytes();
  if (!buffer) check(Status(std::move(buffer).error()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->data());
  return std::vector<uint8_t>(bytes, bytes + buffer->size());
}

}  // namespace qern::tool
