// The single place where test builds may make platform calls fail; each kind answers false otherwise.
#pragma once

namespace qern::platform::fault {

// Each answers whether the current call of its kind is to fail. The fault-injection switch, when it
// exists, is consulted here and nowhere else.
inline bool globalAllocFails() { return false; }
inline bool taskAllocFails() { return false; }
inline bool stringAllocFails() { return false; }
inline bool streamCreateFails() { return false; }
inline bool streamReadFails() { return false; }
inline bool streamWriteFails() { return false; }
inline bool streamSeekFails() { return false; }
inline bool streamSetSizeFails() { return false; }
inline bool streamCopyFails() { return false; }
inline bool streamStatFails() { return false; }
inline bool streamCloneFails() { return false; }

}  // namespace qern::platform::fault
