// Lenient UTF-16 / UTF-8 conversion: the reference tables and arithmetic, none of the checks.
#include "values/utf8.h"

namespace qern {

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

// Bytes that follow a lead byte, by the lead byte.
int trailingBytesAfter(uint8_t lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

// What the lead byte's mark bits and each trailing byte's 0x80 add to a decoded value, modulo 2^32.
constexpr uint32_t kDecodeOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                        0x03C82080u, 0xFA082080u, 0x82082080u};

// The mark of the first byte, by the length of the sequence.
constexpr uint8_t kFirstByteMarks[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

}  // namespace

ConversionOutcome utf16ToUtf8(const OLECHAR** source, const OLECHAR* sourceEnd, uint8_t** target,
                              const uint8_t* targetEnd) {
  const OLECHAR* in = *source;
  uint8_t* out = *target;
  ConversionOutcome outcome = ConversionOutcome::completed;
  while (in < sourceEnd) {
    const OLECHAR* unitStart = in;
    uint32_t c = static_cast<uint16_t>(*in++);
    if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast && in < sourceEnd) {
      const uint32_t next = static_cast<uint16_t>(*in);
      if (next >= kLowSurrogateFirst && next <= kLowSurrogateLast) {
        c = ((c - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst) + 0x10000;
        ++in;
      }
    }
    const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (targetEnd - out < length) {
      in = unitStart;
      outcome = ConversionOutcome::targetExhausted;
      break;
    }
    for (int i = length - 1; i > 0; --i) {
      out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    out[0] = static_cast<uint8_t>(kFirstByteMarks[length] | c);
    out += length;
  }
  *source = in;
  *target = out;
  return outcome;
}

ConversionOutcome utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, OLECHAR** target,
                              const OLECHAR* targetEnd) {
  const uint8_t* in = *source;
  OLECHAR* out = *target;
  ConversionOutcome outcome = ConversionOutcome::completed;
  while (in < sourceEnd) {
    const int trailing = trailingBytesAfter(*in);
    if (sourceEnd - in <= trailing) {
      outcome = ConversionOutcome::sourceExhausted;
      break;
    }
    const uint8_t* sequenceStart = in;
    uint32_t v = *in++;
    for (int i = 0; i < trailing; ++i) v = (v << 6) + *in++;
    v -= kDecodeOffsets[trailing];

    if (out == targetEnd) {
      in = sequenceStart;
      outcome = ConversionOutcome::targetExhausted;
      break;
    }
    if (v <= 0xFFFF) {
      *out++ = static_cast<OLECHAR>(v);
    } else if (v > kLastCodePoint) {
      *out++ = static_cast<OLECHAR>(kReplacementCharacter);
    } else {
      if (targetEnd - out < 2) {
        in = sequenceStart;
        outcome = ConversionOutcome::targetExhausted;
        break;
      }
      v -= 0x10000;
      *out++ = static_cast<OLECHAR>(kHighSurrogateFirst + (v >> 10));
      *out++ = static_cast<OLECHAR>(kLowSurrogateFirst + (v & 0x3FF));
    }
  }
  *source = in;
  *target = out;
  return outcome;
}

}  // namespace qern
