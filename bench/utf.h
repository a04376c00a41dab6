// UTF-16 to UTF-8 and back for the peers that have no conversion of their own (plain loop, protobuf).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// The bytes of the UTF-8 form of units[0..count).
inline size_t utf8Length(const char16_t* units, size_t count) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = units[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Writes the UTF-8 form of units[0..count) at out (room for 3 bytes a unit); returns the bytes written.
// Input is well formed: surrogates come in pairs.
inline size_t utf16ToUtf8(const char16_t* units, size_t count, uint8_t* out) {
  uint8_t* const start = out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      *out++ = static_cast<uint8_t>(0xF0 | (c >> 18));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(out - start);
}

// Writes the UTF-16 form of bytes[0..count) at out (room for one unit a byte); returns the units written.
inline size_t utf8ToUtf16(const uint8_t* bytes, size_t count, char16_t* out) {
  char16_t* const start = out;
  const uint8_t* const end = bytes + count;
  while (bytes < end) {
    const uint32_t b0 = *bytes++;
    if (b0 < 0x80) {
      *out++ = static_cast<char16_t>(b0);
    } else if (b0 < 0xE0 && bytes < end) {
      *out++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (bytes[0] & 0x3F));
      bytes += 1;
    } else if (b0 < 0xF0 && end - bytes >= 2) {
      *out++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((bytes[0] & 0x3F) << 6) | (bytes[1] & 0x3F));
      bytes += 2;
    } else if (end - bytes >= 3) {
      const uint32_t c = (((b0 & 0x07) << 18) | ((bytes[0] & 0x3F) << 12) | ((bytes[1] & 0x3F) << 6) |
                          (bytes[2] & 0x3F)) - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      bytes += 3;
    } else {
      break;
    }
  }
  return static_cast<size_t>(out - start);
}

}  // namespace bench
