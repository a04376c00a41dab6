// Where decoded values go: a cheap sum while timing, an order-sensitive fingerprint while verifying.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace bench {

// Keeps the decoder's work observable at the cost of one add per value.
struct LightSink {
  uint64_t sum = 0;
  void value(uint64_t v) { sum += v; }
  void real(double v) { sum += std::bit_cast<uint64_t>(v); }
  void text(const char16_t* units, size_t count) { sum += count + (count ? units[0] : 0); }
};

// Changes with every value, every unit of text and their order.
struct FullSink {
  uint64_t hash = 0xCBF29CE484222325ull;
  void value(uint64_t v) { hash = (hash ^ v) * 0x100000001B3ull; }
  void real(double v) { value(std::bit_cast<uint64_t>(v)); }
  void text(const char16_t* units, size_t count) {
    value(count);
    for (size_t i = 0; i < count; ++i) value(units[i]);
  }
};

}  // namespace bench
