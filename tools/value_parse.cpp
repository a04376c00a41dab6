// Payload checks for build: ranges, hexadecimal, text, dates and bit patterns.
#include "value_parse.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "dates.h"
#include "errors.h"
#include "hex.h"
#include "text.h"

namespace qern::tool {

namespace {

constexpr int64_t kTwipMax = std::numeric_limits<int32_t>::max();

// The stored calendar is Julian up to 1582-10-04 and Gregorian from the next day, 1582-10-15; the ten
// days between are no day of it, and the component would store them as other days.
bool inStoredCalendar(const SYSTEMTIME& st) {
  return !(st.wYear == 1582 && st.wMonth == 10 && st.wDay >= 5 && st.wDay <= 14);
}

}  // namespace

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

int32_t twipMember(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) malformed(where, std::string("needs \"") + key + "\"");
  return static_cast<int32_t>(integerIn(object[key], 0, kTwipMax, where + "." + key));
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

// A DATE is stored only where the platform converts it (0100-01-01 to 9999-12-31), and a day only
// where the stored calendar has it: anything else would be stored as some other value.
double dateOf(const Json& value, Kind kind, const std::string& where) {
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
    malformed(where,
              "1582-10-05 to 1582-10-14 are no days of the stored calendar, which goes from 1582-10-04 "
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

}  // namespace qern::tool
