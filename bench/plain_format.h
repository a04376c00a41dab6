// The format's own floor: big-endian records encoded and decoded by plain loops over a raw buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstring>

#include "sinks.h"
#include "utf.h"
#include "workloads.h"

namespace bench {

inline uint16_t loadBig16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t loadBig32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t loadBig64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline uint8_t* storeBig16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
  return p + 2;
}
inline uint8_t* storeBig32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
  return p + 4;
}
inline uint8_t* storeBig64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
  return p + 8;
}

// A header in the short form with the default schema and the smallest length field.
inline uint8_t* storeHeader(uint8_t* p, uint16_t type, uint32_t bodyLength) {
  if (bodyLength == 0) return storeBig16(p, type);
  if (bodyLength <= 0xFF) {
    p = storeBig16(p, static_cast<uint16_t>(0x4000 | type));
    *p = static_cast<uint8_t>(bodyLength);
    return p + 1;
  }
  if (bodyLength <= 0xFFFF) return storeBig16(storeBig16(p, static_cast<uint16_t>(0x8000 | type)),
                                              static_cast<uint16_t>(bodyLength));
  return storeBig32(storeBig16(p, static_cast<uint16_t>(0xC000 | type)), bodyLength);
}

inline size_t headerSize(uint32_t bodyLength) {
  return 2 + (bodyLength == 0 ? 0 : bodyLength <= 0xFF ? 1 : bodyLength <= 0xFFFF ? 2 : 4);
}

// Decodes the header at p; returns the body's start and sets bodyLength.
inline const uint8_t* loadHeader(const uint8_t* p, uint32_t& bodyLength) {
  const uint16_t word = loadBig16(p);
  p += 2;
  if (word & 0x2000) p += 2;  // schema word
  switch (word >> 14) {
    case 1: bodyLength = *p; return p + 1;
    case 2: bodyLength = loadBig16(p); return p + 2;
    case 3: bodyLength = loadBig32(p); return p + 4;
    default: bodyLength = 0; return p;
  }
}

inline uint32_t twipSize(LONG twip) { return twip < 0x8000 ? 2 : 4; }
inline uint8_t* storeTwip(uint8_t* p, LONG twip) {
  const auto v = static_cast<uint32_t>(twip < 0 ? 0 : twip);
  return v < 0x8000 ? storeBig16(p, static_cast<uint16_t>(v)) : storeBig32(p, v | 0x80000000u);
}
inline const uint8_t* loadTwip(const uint8_t* p, uint32_t& twip) {
  const uint16_t first = loadBig16(p);
  if (!(first & 0x8000)) {
    twip = first;
    return p + 2;
  }
  twip = (static_cast<uint32_t>(first & 0x7FFF) << 16) | loadBig16(p + 2);
  return p + 4;
}

// Each writer fills `out`, which has room for the whole stream, and returns the bytes written.
size_t plainWriteRecords(const Workloads& data, uint8_t* out);
// `chains` chains of records nested `depth` deep, one long in each.
size_t plainWriteNested(uint8_t* out, size_t depth = kNestingDepth, size_t chains = kChainCount);
size_t plainWriteBlocks(const Workloads& data, uint8_t* out);
size_t plainWriteTexts(const Workloads& data, uint8_t* out);

// A terminated string at p, decoded into units; returns the byte after its zero byte.
inline const uint8_t* loadText(const uint8_t* p, const uint8_t* end, char16_t* units, size_t& count) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
  const uint8_t* textEnd = zero ? zero : end;
  count = utf8ToUtf16(p, static_cast<size_t>(textEnd - p), units);
  return zero ? zero + 1 : end;
}

// Each reader returns false when the records do not end where the stream does; `units` has room for
// the longest text of the stream.
template <class Sink>
bool plainReadRecords(const uint8_t* p, size_t size, Sink& sink, char16_t* units) {
  const uint8_t* const end = p + size;
  while (p < end) {
    uint32_t bodyLength = 0;
    p = loadHeader(p, bodyLength);
    const uint8_t* const bodyEnd = p + bodyLength;
    sink.value(loadBig16(p));
    sink.value(static_cast<uint32_t>(loadBig32(p + 2)));
    sink.real(std::bit_cast<double>(loadBig64(p + 6)));
    uint32_t twip = 0;
    p = loadTwip(p + 14, twip);
    sink.value(twip);
    size_t count = 0;
    p = loadText(p, bodyEnd, units, count);
    sink.text(units, count);
    sink.real(static_cast<double>(static_cast<int32_t>(loadBig32(p)) - kDateEpochDayNumber));
    p = bodyEnd;
  }
  return p == end;
}

template <class Sink>
bool plainWalkHeaders(const uint8_t* p, size_t size, Sink& sink) {
  const uint8_t* const end = p + size;
  while (p < end) {
    uint32_t bodyLength = 0;
    p = loadHeader(p, bodyLength);
    sink.value(bodyLength);
    p += bodyLength;
  }
  return p == end;
}

// `buffer` has room for one block.
template <class Sink>
bool plainReadBlocks(const uint8_t* p, size_t size, Sink& sink, uint8_t* buffer) {
  const uint8_t* const end = p + size;
  while (p < end) {
    uint32_t bodyLength = 0;
    p = loadHeader(p, bodyLength);
    std::memcpy(buffer, p, bodyLength);
    sink.value(buffer[0] + buffer[bodyLength - 1]);
    p += bodyLength;
  }
  return p == end;
}

template <class Sink>
bool plainReadTexts(const uint8_t* p, size_t size, Sink& sink, char16_t* units) {
  const uint8_t* const end = p + size;
  while (p < end) {
    uint32_t bodyLength = 0;
    p = loadHeader(p, bodyLength);
    const uint8_t* const bodyEnd = p + bodyLength;
    while (p < bodyEnd) {
      size_t count = 0;
      p = loadText(p, bodyEnd, units, count);
      sink.text(units, count);
    }
  }
  return p == end;
}

}  // namespace bench
