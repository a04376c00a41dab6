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

// The module that holds this code, found by the platform from an address in it: the handle the
// module's entry point is given.
HINSTANCE thisModule();

}  // namespace qern::shell
