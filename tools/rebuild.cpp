// Writing records from JSON: each value is checked against its kind's range before it is saved, so
// nothing is stored other than what the document says.
#include "rebuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dates.h"
#include "errors.h"
#include "header_layout.h"
#include "hex.h"
#include "text.h"

namespace qern::tool {

namespace {

[[noreturn]] void malformed(const std::string& where, const std::string& message) {
  throw UsageError(where + ": " + message);
}

int64_t integerIn(const Json& value, int64_t low, int64_t high, const std::string& where) {
  const bool integral =
      value.is_number_integer() || (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
  if (!integral) malformed(where, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  const double asDouble = value.get<double>();
  if (asDouble < static_cast<double>(low) || asDouble > static_cast<double>(high)) {
    malformed(where, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value.is_number_unsigned() ? static_cast<int64_t>(value.get<uint64_t>()) : value.get<int64_t>();
}

constexpr int64_t kTwipMax = std::numeric_limits<int32_t>::max();

LONG memberIn(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) malformed(where, std::string("needs \"") + key + "\"");
  return static_cast<LONG>(integerIn(object[key], 0, kTwipMax, where + "." + key));
}

std::vector<uint8_t> bytesOf(const Json& value, const std::string& where) {
  if (!value.is_string()) malformed(where, "must be a string of hexadecimal digit pairs");
  std::optional<std::vector<uint8_t>> bytes = parseHex(value.get<std::string>());
  if (!bytes) malformed(where, "must be a string of hexadecimal digit pairs");
  return std::move(*bytes);
}

std::u16string textOf(const Json& value, const std::string& where) {
  std::u16string text;
  if (value.is_string()) {
    text = utf16FromUtf8(value.get<std::string>());
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      text += static_cast<char16_t>(integerIn(value[i], 1, 0xFFFF, where + "[" + std::to_string(i) + "]"));
    }
  } else {
    malformed(where, "must be a string, or a list of UTF-16 code units");
  }
  if (text.find(u'\0') != std::u16string::npos) {
    malformed(where, "holds U+0000, which ends a stored string: it would read back as two strings");
  }
  return text;
}

// The stored calendar is Julian up to 1582-10-04 and Gregorian from the next day, 1582-10-15; the ten
// days between are no day of it, and the component would store them as other days.
bool inStoredCalendar(const SYSTEMTIME& st) {
  return !(st.wYear == 1582 && st.wMonth == 10 && st.wDay >= 5 && st.wDay <= 14);
}

// A DATE is stored only where the platform converts it (0100-01-01 to 9999-12-31), and a day only
// where the stored calendar has it: anything else would be stored as some other value.
DATE dateOf(const Json& value, Kind kind, const std::string& where) {
  static const char* const kForms[] = {"2000-01-01", "12:34:56", "2000-01-01T12:34:56"};
  const char* form = kForms[kind == Kind::Date ? 0 : kind == Kind::Time ? 1 : 2];
  std::optional<DATE> date;
  if (value.is_number()) {
    date = value.get<double>();
  } else if (value.is_string()) {
    date = parseDateText(value.get<std::string>(), kind);
  }
  SYSTEMTIME st = {};
  if (date && VariantTimeToSystemTime(*date, &st)) {
    if (kind == Kind::Time || inStoredCalendar(st)) return *date;
    malformed(where, "1582-10-05 to 1582-10-14 are no days of the stored calendar, which goes from 1582-10-04 "
                     "(Julian) to 1582-10-15 (Gregorian)");
  }
  malformed(where, std::string("must be a valid ") + kindName(kind) + " such as \"" + form +
                       "\", or a DATE number from -657434 to 2958465.99999 (years 100 to 9999)");
}

double doubleOf(const Json& value, const std::string& where) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::optional<std::vector<uint8_t>> bytes;
    if (text.size() == 18 && text.rfind("0x", 0) == 0) bytes = parseHex(text.substr(2));
    if (bytes && bytes->size() == 8) {
      uint64_t bits = 0;
      for (uint8_t b : *bytes) bits = bits << 8 | b;
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      return real;
    }
  }
  malformed(where, "must be a number, or \"0x\" and 16 hexadecimal digits giving the bit pattern");
}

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

}  // namespace

const Json& documentRecords(const Json& document) {
  if (document.is_array()) return document;
  if (document.is_object() && document.contains("records") && document["records"].is_array()) {
    return document["records"];
  }
  throw UsageError("a document is an object with a \"records\" list, or a list of records");
}

void RecordWriter::writeRecord(const Json& record, const std::string& where) {
  if (!record.is_object()) malformed(where, "a record is an object with \"type\" and \"values\"");
  for (const auto& [key, value] : record.items()) {
    if (std::find(std::begin(kRecordKeys), std::end(kRecordKeys), key) == std::end(kRecordKeys)) {
      malformed(where, "unknown key \"" + key + "\"");
    }
  }
  if (!record.contains("type")) malformed(where, "a record needs \"type\"");
  const auto type = static_cast<USHORT>(integerIn(record["type"], 0, 0xFFFF, where + ".type"));
  const auto schema = record.contains("schema")
                          ? static_cast<USHORT>(integerIn(record["schema"], 0, 0xFFFF, where + ".schema"))
                          : kDefaultSchema;
  const std::string place = recordPlace(record, where);
  if (record.contains("truncated") && record["truncated"] == true) {
    throw DataError(place + ": its body runs past the end of its data, so it cannot be rebuilt");
  }

  std::vector<std::string> differences;
  if (record.contains("nonCanonical")) {
    const Json& list = record["nonCanonical"];
    if (!list.is_array()) malformed(where + ".nonCanonical", "must be a list of reasons");
    for (const auto& reason : list) {
      if (!reason.is_string()) malformed(where + ".nonCanonical", "must be a list of reasons");
      differences.push_back(reason.get<std::string>());
    }
  }
  const Json empty = Json::array();
  const Json* values = record.contains("values") ? &record["values"] : &empty;
  std::string valuesWhere = where + ".values";
  if (options_.heedHeaders && !differences.empty()) {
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
  }
  if (!values->is_array()) malformed(valuesWhere, "must be a list of values");

  check(codec_->startRecord(type, schema), "startRecord");
  for (size_t i = 0; i < values->size(); ++i) {
    writeValue((*values)[i], valuesWhere + "[" + std::to_string(i) + "]");
  }
  check(codec_->endRecord(), "endRecord");
}

void RecordWriter::writeValue(const Json& value, const std::string& where) {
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
  const Json& v = value[key];
  const std::string at = where + "." + key;
  ISQERN3* c = codec_;
  switch (*kind) {
    case Kind::Byte:
      check(c->saveByte(static_cast<BYTE>(integerIn(v, 0, 0xFF, at))), "saveByte");
      break;
    case Kind::Char:
      check(c->saveChar(static_cast<BYTE>(integerIn(v, 0, 0xFF, at))), "saveChar");
      break;
    case Kind::SChar:
      check(c->saveSChar(static_cast<CHAR>(integerIn(v, -128, 127, at))), "saveSChar");
      break;
    case Kind::Short:
      check(c->saveShort(static_cast<SHORT>(integerIn(v, -32768, 32767, at))), "saveShort");
      break;
    case Kind::UShort:
      check(c->saveUShort(static_cast<USHORT>(integerIn(v, 0, 0xFFFF, at))), "saveUShort");
      break;
    case Kind::Long:
      check(c->saveLong(static_cast<LONG>(integerIn(v, std::numeric_limits<int32_t>::min(), kTwipMax, at))),
            "saveLong");
      break;
    case Kind::ULong:
      check(c->saveULong(static_cast<ULONG>(integerIn(v, 0, 0xFFFFFFFF, at))), "saveULong");
      break;
    case Kind::Double:
      check(c->saveDouble(doubleOf(v, at)), "saveDouble");
      break;
    case Kind::Compact8_16:
      check(c->save16_8(static_cast<SHORT>(integerIn(v, 0, 32767, at))), "save16_8");
      break;
    case Kind::Enum:
      check(c->saveEnum(static_cast<INT>(integerIn(v, 0, 32767, at))), "saveEnum");
      break;
    case Kind::Compact16_32:
      check(c->save32_16(static_cast<LONG>(integerIn(v, 0, kTwipMax, at))), "save32_16");
      break;
    case Kind::Twip:
      check(c->saveTwip(static_cast<LONG>(integerIn(v, 0, kTwipMax, at))), "saveTwip");
      break;
    case Kind::TwipPoint:
      check(c->saveTwipPoint(memberIn(v, "x", at), memberIn(v, "y", at)), "saveTwipPoint");
      break;
    case Kind::TwipSize:
      check(c->saveTwipSize(memberIn(v, "cx", at), memberIn(v, "cy", at)), "saveTwipSize");
      break;
    case Kind::TwipRect:
      check(c->saveTwipRect(memberIn(v, "top", at), memberIn(v, "bottom", at), memberIn(v, "left", at),
                            memberIn(v, "right", at)),
            "saveTwipRect");
      break;
    case Kind::Block:
    case Kind::Raw: {
      std::vector<uint8_t> bytes = bytesOf(v, at);
      if (!bytes.empty()) check(c->saveBlock(bytes.data(), static_cast<ULONG>(bytes.size())), "saveBlock");
      break;
    }
    case Kind::String: {
      const OwnedBstr text(textOf(v, at));
      check(c->saveBSTR(text.get()), "saveBSTR");
      break;
    }
    case Kind::Date:
      check(c->saveDate(dateOf(v, Kind::Date, at)), "saveDate");
      break;
    case Kind::Time:
      check(c->saveTime(dateOf(v, Kind::Time, at)), "saveTime");
      break;
    case Kind::DateTime:
      check(c->saveDateTime(dateOf(v, Kind::DateTime, at)), "saveDateTime");
      break;
    case Kind::Record: {
      if (depth_ >= kMaxDepth) malformed(at, "records nest deeper than " + std::to_string(kMaxDepth) + " levels");
      const DepthGuard nested(depth_);
      writeRecord(v, at);
      break;
    }
  }
}

std::vector<uint8_t> RecordWriter::recordBytes(const Json& record, const std::string& where) {
  check(codec_->initWrite(), "initWrite");
  writeRecord(record, where);
  BYTE* buffer = nullptr;
  ULONG count = 0;
  const HRESULT status = codec_->getWriteBuf(&buffer, &count);
  std::vector<uint8_t> bytes(buffer, buffer + (SUCCEEDED(status) && buffer ? count : 0));
  CoTaskMemFree(buffer);
  check(status, "getWriteBuf");
  return bytes;
}

}  // namespace qern::tool
