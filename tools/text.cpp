// UTF-16 and UTF-8 conversions, quoting for the terminal, file names and owned BSTRs.
#include "text.h"

#include <cstdio>

namespace qern::tool {

namespace {

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, uint32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The next code point of `text` at `i`, advancing `i`; an unpaired surrogate comes back as itself.
uint32_t nextCodePoint(const std::u16string& text, size_t& i) {
  const char16_t u = text[i++];
  if (isHigh(u) && i < text.size() && isLow(text[i])) {
    return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  return u;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t validSequence(const std::string& s, size_t i, uint32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t length = 0;
  uint32_t minimum = 0;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::optional<std::string> utf8FromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = nextCodePoint(text, i);
    if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
    appendUtf8(out, c);
  }
  return out;
}

std::u16string utf16FromUtf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const size_t length = validSequence(text, i, c);
    if (length == 0) {
      appendUtf16(out, 0xFFFD);
      ++i;
    } else {
      appendUtf16(out, c);
      i += length;
    }
  }
  return out;
}

std::string quoted(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = nextCodePoint(text, i);
    char escape[16];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      appendUtf8(out, c);
    }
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
  std::u16string out;
  for (size_t i = 0; i < name.size();) {
    uint32_t c = 0;
    const size_t length = validSequence(name, i, c);
    if (length == 0) {
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(name[i]));
      ++i;
    } else {
      appendUtf16(out, c);
      i += length;
    }
  }
  return out;
#endif
}

OwnedBstr::OwnedBstr(const std::u16string& text)
    : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}

OwnedBstr::~OwnedBstr() { SysFreeString(value_); }

BSTR* OwnedBstr::put() {
  SysFreeString(value_);
  value_ = nullptr;
  return &value_;
}

std::u16string OwnedBstr::text() const {
  if (!value_) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(value_), SysStringLen(value_));
}

}  // namespace qern::tool
