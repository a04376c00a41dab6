// Telling the platform's own behaviour from Wine's, for the few places where Wine is known to differ.
#pragma once

namespace qern::testing {

// True on Windows when the platform under the program is Wine; always false on POSIX. A test that
// meets a known Wine fault checks this and says which fault it steps around.
bool runningUnderWine();

}  // namespace qern::testing
