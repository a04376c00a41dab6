// Fuzz target: the two text conversions against a straightforward reference, with roomy and with
// tight targets, and UTF-16 to UTF-8 and back.
//
// Input: the first byte sizes the tight targets; the rest is both a UTF-8 byte sequence and, taken
// in pairs (little-endian), a sequence of UTF-16 units.
#include <vector>

#include "fuzz_support.h"
#include "values/utf8.h"

namespace {

using qern::ConversionOutcome;
using qern::fuzz::RefOutcome;

bool same(ConversionOutcome outcome, RefOutcome reference) {
  switch (outcome) {
    case ConversionOutcome::completed: return reference == RefOutcome::completed;
    case ConversionOutcome::sourceExhausted: return reference == RefOutcome::sourceExhausted;
    case ConversionOutcome::targetExhausted: return reference == RefOutcome::targetExhausted;
  }
  return false;
}

// utf8ToUtf16 into a target of `capacity` units, checked against the reference; returns the units.
std::vector<uint16_t> decode(const std::vector<uint8_t>& bytes, size_t capacity) {
  std::vector<OLECHAR> target(capacity + 1, 0xBEEF);
  const uint8_t* source = bytes.data();
  OLECHAR* out = target.data();
  const ConversionOutcome outcome = qern::utf8ToUtf16(&source, bytes.data() + bytes.size(), &out, target.data() + capacity);
  std::vector<uint16_t> expected;
  size_t consumed = 0;
  const RefOutcome reference = qern::fuzz::referenceUtf8ToUtf16(bytes, capacity, expected, consumed);
  const size_t written = static_cast<size_t>(out - target.data());
  QERN_FUZZ_CHECK(same(outcome, reference), "utf8ToUtf16 outcome %d, the reference %d", static_cast<int>(outcome),
                  static_cast<int>(reference));
  QERN_FUZZ_CHECK(static_cast<size_t>(source - bytes.data()) == consumed, "utf8ToUtf16 consumed %zu, the reference %zu",
                  static_cast<size_t>(source - bytes.data()), consumed);
  QERN_FUZZ_CHECK(written == expected.size(), "utf8ToUtf16 wrote %zu units, the reference %zu", written, expected.size());
  for (size_t i = 0; i < written; ++i) QERN_FUZZ_CHECK(target[i] == expected[i], "unit %zu differs", i);
  QERN_FUZZ_CHECK(target[capacity] == 0xBEEF, "utf8ToUtf16 wrote past its target");
  return expected;
}

std::vector<uint8_t> encode(const std::vector<uint16_t>& units, size_t capacity) {
  std::vector<uint8_t> target(capacity + 1, 0xEE);
  const auto* first = reinterpret_cast<const OLECHAR*>(units.data());
  const OLECHAR* source = first;
  uint8_t* out = target.data();
  const ConversionOutcome outcome = qern::utf16ToUtf8(&source, first + units.size(), &out, target.data() + capacity);
  std::vector<uint8_t> expected;
  size_t consumed = 0;
  const RefOutcome reference = qern::fuzz::referenceUtf16ToUtf8(units, capacity, expected, consumed);
  const size_t written = static_cast<size_t>(out - target.data());
  QERN_FUZZ_CHECK(same(outcome, reference), "utf16ToUtf8 outcome %d, the reference %d", static_cast<int>(outcome),
                  static_cast<int>(reference));
  QERN_FUZZ_CHECK(static_cast<size_t>(source - first) == consumed, "utf16ToUtf8 consumed %zu units, the reference %zu",
                  static_cast<size_t>(source - first), consumed);
  QERN_FUZZ_CHECK(written == expected.size(), "utf16ToUtf8 wrote %zu bytes, the reference %zu", written, expected.size());
  for (size_t i = 0; i < written; ++i) QERN_FUZZ_CHECK(target[i] == expected[i], "byte %zu differs", i);
  QERN_FUZZ_CHECK(target[capacity] == 0xEE, "utf16ToUtf8 wrote past its target");
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t tightness = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  std::vector<uint16_t> units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));

  // One unit per byte and three bytes per unit are always enough.
  decode(bytes, bytes.size());
  decode(bytes, tightness % (bytes.size() + 1));
  const std::vector<uint8_t> encoded = encode(units, 3 * units.size());
  encode(units, tightness % (3 * units.size() + 1));

  // Every unit sequence, lone surrogates and zero units included, comes back unchanged.
  const std::vector<uint16_t> decoded = decode(encoded, encoded.size());
  QERN_FUZZ_CHECK(decoded == units, "the round trip changed %zu units into %zu", units.size(), decoded.size());
  return 0;
}
