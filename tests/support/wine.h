// Telling the platform's own behaviour from Wine's, for the few places where Wine is known to differ.
#pragma once

namespace qern::testing {

// True on Windows when the platform under the program is Wine; always false on POSIX.
bool runningUnderWine();

}  // namespace qern::testing

// Skips the current test under Wine, naming the Wine fault that makes its expectation unreachable.
#define QERN_SKIP_UNDER_WINE(fault)                                   \
  do {                                                                \
    if (::qern::testing::runningUnderWine()) GTEST_SKIP() << "Wine: " << (fault); \
  } while (0)
