// Workload (b) with mixed length fields: body sizes drawn at random on both sides of the one-byte
// length field's limit, and the QERN stream of those bodies, built on first use.
//
// The stream (about 3 MiB) stays in cache and is walked kMixedPasses times per iteration, so that
// the walk's branches are timed rather than memory; a period of 16k random widths is far beyond what
// a branch predictor learns. The grouped order holds the same sizes, every narrow one first: the
// same bytes to walk with next to no mispredicted width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workloads.h"

namespace bench {

inline constexpr size_t kMixedRecordCount = 1u << 14;
inline constexpr size_t kMixedPasses = 64;
inline constexpr size_t kMixedHeaderValues = kMixedRecordCount * kMixedPasses;

// Sizes below 128 take a one-byte length field in QERN and a one-byte varint in protobuf; sizes from
// 256 take two bytes in both, so the same records switch width in either format.
inline constexpr uint32_t kNarrowBodyMin = 64;
inline constexpr uint32_t kNarrowBodyMax = 127;
inline constexpr uint32_t kWideBodyMin = 256;
inline constexpr uint32_t kWideBodyMax = 319;
static_assert(kNarrowBodyMax < 0x80 && kWideBodyMin > 0xFF && kWideBodyMax < 0x4000);
static_assert(kWideBodyMax - kWideBodyMin == kNarrowBodyMax - kNarrowBodyMin, "one draw picks the size in either range");

struct MixedHeaders {
  std::vector<uint32_t> bodySizes;  // kMixedRecordCount of them, each narrow or wide with even odds
  std::vector<uint8_t> stream;      // the records in kRecordType, bodies of pseudo-random bytes
  HostBlock handle;                 // a copy of stream; never freed
};

enum class Widths { random, grouped };
inline constexpr Widths kWidthOrders[] = {Widths::random, Widths::grouped};
inline std::string mixedWorkload(Widths order) {
  return order == Widths::random ? "b_headers_mixed" : "b_headers_grouped";
}

const MixedHeaders& mixedHeaders(Widths order);

}  // namespace bench
