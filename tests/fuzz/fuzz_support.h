// What the fuzz targets share: a failed-check stop, a reader of the fuzzer-chosen program, reference text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Stops the run with a message; libFuzzer keeps the input that got here as a crash.
#define QERN_FUZZ_CHECK(condition, ...)                                    \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "check failed: %s at %s:%d\n  ", #condition, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                   \
      std::fprintf(stderr, "\n");                                          \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

namespace qern::fuzz {

// The fuzzer-chosen part of an input, taken from the front; once it runs out every value is 0.
class Program {
 public:
  Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return offset_ >= size_; }
  uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>((byte() << 8) | byte()); }
  uint32_t u32() { return (uint32_t{u16()} << 16) | u16(); }
  uint64_t u64() { return (uint64_t{u32()} << 32) | u32(); }
  // Up to `count` bytes, fewer when the program ends first.
  std::vector<uint8_t> bytes(size_t count) {
    std::vector<uint8_t> taken;
    while (taken.size() < count && !done()) taken.push_back(byte());
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// A straightforward lenient UTF-8 decoder: each sequence's value is the sum of its bytes less their
// marks (the lead byte's length mark, 0x80 for every trailing byte), weighted by powers of 64,
// modulo 2^32; values above U+FFFF become a surrogate pair, above U+10FFFF U+FFFD. `capacity` limits
// the units; `consumed` tells how many bytes were converted.
enum class RefOutcome { completed, sourceExhausted, targetExhausted };

inline RefOutcome referenceUtf8ToUtf16(const std::vector<uint8_t>& bytes, size_t capacity,
                                       std::vector<uint16_t>& units, size_t& consumed) {
  units.clear();
  consumed = 0;
  while (consumed < bytes.size()) {
    const uint8_t lead = bytes[consumed];
    size_t trailing = 0;
    uint32_t leadMark = 0;
    if (lead >= 0xFC) {
      trailing = 5, leadMark = 0xFC;
    } else if (lead >= 0xF8) {
      trailing = 4, leadMark = 0xF8;
    } else if (lead >= 0xF0) {
      trailing = 3, leadMark = 0xF0;
    } else if (lead >= 0xE0) {
      trailing = 2, leadMark = 0xE0;
    } else if (lead >= 0xC0) {
      trailing = 1, leadMark = 0xC0;
    }
    if (bytes.size() - consumed < trailing + 1) return RefOutcome::sourceExhausted;
    uint32_t value = static_cast<uint32_t>(lead) - leadMark;
    for (size_t i = 1; i <= trailing; ++i) value = value * 64u + (static_cast<uint32_t>(bytes[consumed + i]) - 0x80u);
    if (units.size() == capacity) return RefOutcome::targetExhausted;
    if (value <= 0xFFFF) {
      units.push_back(static_cast<uint16_t>(value));
    } else if (value > 0x10FFFF) {
      units.push_back(0xFFFD);
    } else {
      if (capacity - units.size() < 2) return RefOutcome::targetExhausted;
      units.push_back(static_cast<uint16_t>(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    }
    consumed += trailing + 1;
  }
  return RefOutcome::completed;
}

// A straightforward UTF-16 encoder that pairs surrogates where it can and encodes every other unit
// on its own; `capacity` limits the bytes, `consumed` tells how many units were converted.
inline RefOutcome referenceUtf16ToUtf8(const std::vector<uint16_t>& units, size_t capacity,
                                       std::vector<uint8_t>& bytes, size_t& consumed) {
  bytes.clear();
  consumed = 0;
  while (consumed < units.size()) {
    uint32_t c = units[consumed];
    size_t used = 1;
    if (c >= 0xD800 && c <= 0xDBFF && consumed + 1 < units.size() && units[consumed + 1] >= 0xDC00 &&
        units[consumed + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[consumed + 1] - 0xDC00);
      used = 2;
    }
    std::vector<uint8_t> sequence;
    if (c < 0x80) {
      sequence = {static_cast<uint8_t>(c)};
    } else if (c < 0x800) {
      sequence = {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      sequence = {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<uint8_t>(0x80 | (c & 0x3F))};
    } else {
      sequence = {static_cast<uint8_t>(0xF0 | (c >> 18)), static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)),
                  static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))};
    }
    if (capacity - bytes.size() < sequence.size()) return RefOutcome::targetExhausted;
    bytes.insert(bytes.end(), sequence.begin(), sequence.end());
    consumed += used;
  }
  return RefOutcome::completed;
}

}  // namespace qern::fuzz
