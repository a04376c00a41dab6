// Conversions through qern::text, quoting for the terminal, and file names.
#include "text.h"

#include <cstdio>

#include "qern/qern.hpp"

namespace qern::tool {

namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The units of the character at `i`: 2 for a surrogate pair, else 1.
size_t characterUnits(const std::u16string& text, size_t i) {
  return isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]) ? 2 : 1;
}

bool unpaired(const std::u16string& text, size_t i, size_t units) {
  return units == 1 && (isHigh(text[i]) || isLow(text[i]));
}

}  // namespace

std::optional<std::string> utf8FromUtf16(const std::u16string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t units = characterUnits(text, i);
    if (unpaired(text, i, units)) return std::nullopt;
    i += units;
  }
  return qern::text::utf8FromUtf16(text);
}

std::u16string utf16FromUtf8(const std::string& text) {
  if (std::optional<std::u16string> units = qern::text::utf16FromUtf8(text)) return std::move(*units);
  std::u16string out;
  for (const char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    out += b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
  }
  return out;
}

std::string quoted(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t units = characterUnits(text, i);
    const char16_t c = text[i];
    char escape[16];
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c == u'\t') {
      out += "\\t";
    } else if (c == u'\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || unpaired(text, i, units)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += qern::text::utf8FromUtf16(std::u16string_view(text).substr(i, units));
    }
    i += units;
  }
  return out + "\"";
}

std::u16string fileNameUnits(const std::string& name) {
#if defined(_WIN32)
  const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(units > 0 ? units : 0), u'\0');
  if (units > 0) {
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), reinterpret_cast<LPWSTR>(out.data()),
                        units);
  }
  return out;
#else
  if (std::optional<std::u16string> units = qern::text::utf16FromUtf8(name)) return std::move(*units);
  std::u16string out;
  for (const char byte : name) {
    const auto b = static_cast<unsigned char>(byte);
    out += b < 0x80 ? static_cast<char16_t>(b) : static_cast<char16_t>(0xDC00 + b);
  }
  return out;
#endif
}

}  // namespace qern::tool
