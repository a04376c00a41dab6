// Where decoded values go: a cheap sum while timing, an order-sensitive fingerprint while verifying.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "qern/qern.h"

namespace bench {

// Keeps the decoder's work observable at the cost of two adds per value; `count` lets the timed loop
// check that every value arrived.
struct LightSink {
  uint64_t sum = 0;
  size_t count = 0;
  void value(uint64_t v) {
    sum += v;
    ++count;
  }
  void real(double v) { value(std::bit_cast<uint64_t>(v)); }
  void text(const char16_t* units, size_t n) { value(n + (n ? units[0] : 0)); }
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

// A peer's reader as a host through ISQERN3 must use it: every string handed over as a BSTR of its
// own, allocated, copied from the peer's decoded units and freed.
template <class Inner>
struct BstrSink {
  Inner& inner;
  bool ok = true;
  void value(uint64_t v) { inner.value(v); }
  void real(double v) { inner.real(v); }
  void text(const char16_t* units, size_t count) {
    BSTR text = SysAllocStringLen(units, static_cast<UINT>(count));
    if (!text) {
      ok = false;
      return;
    }
    inner.text(text, SysStringLen(text));
    SysFreeString(text);
  }
};

}  // namespace bench
