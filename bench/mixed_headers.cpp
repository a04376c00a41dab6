// Generating the records of mixed length fields, once per process and only when a case or the
// verification asks for them.
#include "mixed_headers.h"

#include <algorithm>
#include <cstring>

#include "plain_format.h"

namespace bench {

namespace {

// One xorshift step; a zero state would stay zero, so the seed must be nonzero.
uint64_t nextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

void build(MixedHeaders& data, Widths order) {
  uint64_t state = 0xD1B54A32D192ED03ull;
  data.bodySizes.reserve(kMixedRecordCount);
  size_t total = 0;
  for (size_t i = 0; i < kMixedRecordCount; ++i) {
    const uint64_t r = nextRandom(state);
    const uint32_t span = kNarrowBodyMax - kNarrowBodyMin + 1;
    // The low bit picks the range and the other bits the offset in it: r = 131 is odd and 65 % 64
    // = 1, so the size is 257.
    const uint32_t size = (r & 1 ? kWideBodyMin : kNarrowBodyMin) + static_cast<uint32_t>((r >> 1) % span);
    data.bodySizes.push_back(size);
    total += headerSize(size) + size;
  }
  if (order == Widths::grouped) {
    // Has to run before the stream is laid out from bodySizes; reordering leaves total unchanged.
    std::stable_partition(data.bodySizes.begin(), data.bodySizes.end(), [](uint32_t s) { return s <= 0xFF; });
  }
  data.stream.resize(total);
  uint8_t* p = data.stream.data();
  for (const uint32_t size : data.bodySizes) {
    p = storeHeader(p, kRecordType, size);
    for (uint32_t i = 0; i < size; i += 8) {
      const uint64_t r = nextRandom(state);
      // The last piece is cut to what remains, 3 bytes for a body of 67, so it stays inside the
      // record.
      std::memcpy(p + i, &r, size - i < 8 ? size - i : 8);
    }
    p += size;
  }
  data.handle = copyToHostBlock(data.stream);
}

}  // namespace

const MixedHeaders& mixedHeaders(Widths order) {
  static MixedHeaders random;
  static MixedHeaders grouped;
  if (order == Widths::random) {
    // The initialiser of a function-local static runs once, so each order is built on its own
    // first request.
    static const bool built = (build(random, Widths::random), true);
    (void)built;
    return random;
  }
  static const bool built = (build(grouped, Widths::grouped), true);
  (void)built;
  return grouped;
}

}  // namespace bench
