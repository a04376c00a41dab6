// Checks, before anything is timed, that every implementation reads and writes the same values.
#pragma once

namespace bench {

// Prints each mismatch; true when every reader delivers the source values and every QERN writer
// produces exactly the bytes of the plain writers.
bool verifyAll();

}  // namespace bench
