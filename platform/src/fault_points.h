// The single place where test builds may make platform calls fail; each kind answers false otherwise.
#pragma once

#if defined(QERN_FAULT_INJECTION)
#include "qern_platform/fault_injection.h"
#endif

namespace qern::platform::fault {

#if defined(QERN_FAULT_INJECTION)
// Each answers whether the current call of its kind is to fail, as the test has armed the switch.
inline bool globalAllocFails() { return shouldFail(CallKind::globalAlloc); }
inline bool taskAllocFails() { return shouldFail(CallKind::taskAlloc); }
inline bool stringAllocFails() { return shouldFail(CallKind::stringAlloc); }
inline bool streamCreateFails() { return shouldFail(CallKind::streamCreate); }
inline bool streamReadFails() { return shouldFail(CallKind::streamRead); }
inline bool streamWriteFails() { return shouldFail(CallKind::streamWrite); }
inline bool streamSeekFails() { return shouldFail(CallKind::streamSeek); }
inline bool streamSetSizeFails() { return shouldFail(CallKind::streamSetSize); }
inline bool streamCopyFails() { return shouldFail(CallKind::streamCopyTo); }
inline bool streamStatFails() { return shouldFail(CallKind::streamStat); }
inline bool streamCloneFails() { return shouldFail(CallKind::streamClone); }

// Where one of the layer's objects comes into being or goes away.
inline void globalBlockMade() { noteLive(LiveKind::globalBlock, +1); }
inline void globalBlockFreed() { noteLive(LiveKind::globalBlock, -1); }
inline void memoryStreamMade() { noteLive(LiveKind::memoryStream, +1); }
inline void memoryStreamFreed() { noteLive(LiveKind::memoryStream, -1); }
inline void stringMade() { noteLive(LiveKind::string, +1); }
inline void stringFreed() { noteLive(LiveKind::string, -1); }
inline void taskBlockMade() { noteLive(LiveKind::taskBlock, +1); }
inline void taskBlockFreed() { noteLive(LiveKind::taskBlock, -1); }
#else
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

inline void globalBlockMade() {}
inline void globalBlockFreed() {}
inline void memoryStreamMade() {}
inline void memoryStreamFreed() {}
inline void stringMade() {}
inline void stringFreed() {}
inline void taskBlockMade() {}
inline void taskBlockFreed() {}
#endif

}  // namespace qern::platform::fault
