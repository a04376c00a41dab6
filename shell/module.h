// The module's own handle and file path.
#pragma once

#include <string>

#include "qern/qern.h"

namespace qern::shell {

// The handle that module initialisation was given; null before it ran.
HINSTANCE moduleInstance();
// Full path of the module file; empty if the platform cannot tell it.
std::u16string modulePath();

// Set by module initialisation only.
void recordModuleInstance(HINSTANCE instance);

#if !defined(_WIN32)
// The load address of the shared library that holds this code, its handle on POSIX.
HINSTANCE loadedModuleHandle();
#endif

}  // namespace qern::shell
