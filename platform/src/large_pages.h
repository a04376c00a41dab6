// Large blocks in mappings of their own, advised for huge pages, so that their first touch costs one
// fault per huge page rather than one per small page, and growing them moves no bytes.
#pragma once

#include <cstddef>

#include "qern_platform/types.h"

namespace qern::platform {

// Blocks of at least this many bytes are worth a mapping and huge pages of their own.
inline constexpr size_t kLargeBlockBytes = size_t{4} << 20;

// A new mapping of at least `bytes` bytes, advised for huge pages; null when the system gives none
// (the caller then takes ordinary heap memory).
BYTE* mapLargeData(size_t bytes);
// The mapping `data` of `oldBytes`, grown to hold `newBytes` with every byte kept, perhaps at a new
// address; null, the old mapping untouched, when it cannot grow.
BYTE* remapLargeData(BYTE* data, size_t oldBytes, size_t newBytes);
void unmapLargeData(BYTE* data, size_t bytes);

// Advises the huge pages that lie wholly inside [data, data + bytes) of heap memory when the range is
// large; a request the kernel refuses changes nothing.
void adviseLargePages(void* data, size_t bytes);

}  // namespace qern::platform
