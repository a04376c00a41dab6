// Big-endian integers in bytes: the one family of loads and stores that every reader and writer of
// the format's fields uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qern::coding {

// Loads read exactly their width from `p`; the caller has checked that the bytes are there.
constexpr uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr uint32_t load32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

constexpr uint64_t load64(const uint8_t* p) { return (uint64_t{load32(p)} << 32) | load32(p + 4); }

// The `width` bytes at `p` (0 to 8) as one number, the first most significant.
constexpr uint64_t loadN(const uint8_t* p, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

// Stores write exactly their width to `p` and return the byte after it.
constexpr uint8_t* store16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
  return p + 2;
}

constexpr uint8_t* store32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
  return p + 4;
}

constexpr uint8_t* store64(uint8_t* p, uint64_t value) {
  return store32(store32(p, static_cast<uint32_t>(value >> 32)), static_cast<uint32_t>(value));
}

// The word whose bytes in memory are the value's stored form, most significant byte first: a
// fixed-width value handed on by value rather than through a buffer.
template <class Word>
inline Word storedForm(Word value) {
  static_assert(sizeof(Word) == 2 || sizeof(Word) == 4 || sizeof(Word) == 8);
  uint8_t bytes[sizeof(Word)];
  if constexpr (sizeof(Word) == 2) {
    store16(bytes, value);
  } else if constexpr (sizeof(Word) == 4) {
    store32(bytes, value);
  } else {
    store64(bytes, value);
  }
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The low `width` bytes of value (0 to 8), most significant first.
constexpr uint8_t* storeN(uint8_t* p, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  return p + width;
}

}  // namespace qern::coding
