// Which platform layer the platform tests run against: ours on POSIX, the system's on Windows.
#pragma once

namespace qern::testing {

// Checks guarded by this hold for our own layer: its choices where the platform leaves the outcome
// open, and safe answers to misuse (null buffers, say) that the system's layer may not survive.
#if defined(_WIN32)
inline constexpr bool kOwnPlatformLayer = false;
#else
inline constexpr bool kOwnPlatformLayer = true;
#endif

}  // namespace qern::testing
