// The class's registry-update routine, which the module's registration services call for QERN.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// The "REGISTRY" resource that holds the class's registry script.
inline constexpr UINT kRegistryScriptResource = 101;

// Writes (non-zero) or removes (zero) the registry entries of the class from its registry script,
// with UUID, HelpString, ProgID, TypeLibVersion and TypeLibUUID replaced; returns the processing's status,
// or E_OUTOFMEMORY, with nothing written, when one of those values cannot be made.
HRESULT updateRegistry(BOOL bRegister);

}  // namespace qern::shell
