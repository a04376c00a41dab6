// Reals, text and calendar values for dumps.
#include "value_show.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dates.h"
#include "text.h"

namespace qern::tool {

Json realJson(double value) {
  if (std::isfinite(value)) return value;
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
  return text;
}

std::string realText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "?";
}

Json textJson(const std::u16string& text) {
  if (std::optional<std::string> utf8 = utf8FromUtf16(text)) return *utf8;
  Json units = Json::array();
  for (char16_t unit : text) units.push_back(static_cast<unsigned>(unit));
  return units;
}

Json calendarJson(double date, Kind kind) {
  if (std::optional<std::string> text = dateText(date, kind)) return *text;
  return date;
}

std::string calendarText(double date, Kind kind) {
  if (std::optional<std::string> text = dateText(date, kind, ' ')) return *text;
  return "DATE " + realText(date) + " (no calendar value)";
}

}  // namespace qern::tool
