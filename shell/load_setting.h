// The load-time setting: which memory mode initRead's copy of the host's bytes is allocated with.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// GMEM_MOVEABLE off the NT family; on it GMEM_MOVEABLE only when the key
// "Software\Brelmark\QERN" under `machine` holds "AllocateMoveableMemory" as a REG_DWORD of 1,
// GMEM_FIXED in every other case. Reports nothing.
UINT allocModeFromRegistry(DWORD platformId, HKEY machine);

// Asks the platform for its family and reads the setting under HKEY_LOCAL_MACHINE. Reports nothing.
UINT readLoadTimeSetting();

// What readLoadTimeSetting gave the first time this was asked, which the module's static
// initialisation does before anything else of the module runs; every object's initRead uses it.
UINT loadedAllocMode();

}  // namespace qern::shell
