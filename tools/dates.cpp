// DATE conversions through the platform's SYSTEMTIME functions.
#include "dates.h"

#include <charconv>
#include <cstdio>

namespace qern::tool {

namespace {

// Reads exactly `digits` decimal digits at `pos`.
bool readNumber(const std::string& text, size_t& pos, size_t digits, WORD& out) {
  if (pos + digits > text.size()) return false;
  unsigned value = 0;
  const char* first = text.data() + pos;
  const auto [end, error] = std::from_chars(first, first + digits, value);
  if (error != std::errc() || end != first + digits) return false;
  out = static_cast<WORD>(value);
  pos += digits;
  return true;
}

bool expect(const std::string& text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool readDate(const std::string& text, size_t& pos, SYSTEMTIME& st) {
  return readNumber(text, pos, 4, st.wYear) && expect(text, pos, '-') && readNumber(text, pos, 2, st.wMonth) &&
         expect(text, pos, '-') && readNumber(text, pos, 2, st.wDay);
}

bool readTime(const std::string& text, size_t& pos, SYSTEMTIME& st) {
  return readNumber(text, pos, 2, st.wHour) && expect(text, pos, ':') && readNumber(text, pos, 2, st.wMinute) &&
         expect(text, pos, ':') && readNumber(text, pos, 2, st.wSecond);
}

}  // namespace

std::optional<std::string> dateText(DATE value, Kind kind, char separator) {
  SYSTEMTIME st = {};
  if (!VariantTimeToSystemTime(value, &st)) return std::nullopt;
  char text[64];
  const unsigned year = st.wYear, month = st.wMonth, day = st.wDay;
  const unsigned hour = st.wHour, minute = st.wMinute, second = st.wSecond;
  switch (kind) {
    case Kind::Date:
      std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
      break;
    case Kind::Time:
      std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
      break;
    default:
      std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", year, month, day, separator, hour, minute,
                    second);
      break;
  }
  return std::string(text);
}

std::optional<DATE> parseDateText(const std::string& text, Kind kind) {
  SYSTEMTIME st = {};
  size_t pos = 0;
  bool ok = false;
  switch (kind) {
    case Kind::Date:
      ok = readDate(text, pos, st);
      break;
    case Kind::Time:
      st.wYear = 1899, st.wMonth = 12, st.wDay = 30;
      ok = readTime(text, pos, st);
      break;
    default:
      ok = readDate(text, pos, st) && pos < text.size() && (text[pos] == 'T' || text[pos] == ' ') && ++pos &&
           readTime(text, pos, st);
      break;
  }
  if (!ok || pos != text.size()) return std::nullopt;
  DATE value = 0;
  if (!SystemTimeToVariantTime(&st, &value)) return std::nullopt;
  // The platform lets an impossible day (February 30) run on into the next month; such a text is no date.
  SYSTEMTIME back = {};
  if (!VariantTimeToSystemTime(value, &back) || back.wYear != st.wYear || back.wMonth != st.wMonth ||
      back.wDay != st.wDay) {
    return std::nullopt;
  }
  return value;
}

}  // namespace qern::tool
