// Asking the kernel for huge pages under large blocks, so that their first touch costs one fault per
// huge page rather than one per small page.
#pragma once

#include <cstddef>

namespace qern::platform {

// Blocks of at least this many bytes are advised; smaller ones hold no whole huge page worth asking for.
inline constexpr size_t kLargeBlockBytes = size_t{4} << 20;

// Advises the huge pages that lie wholly inside [data, data + bytes) when the range is large; a
// request the kernel refuses changes nothing.
void adviseLargePages(void* data, size_t bytes);

}  // namespace qern::platform
