// Where the checks find the qern.dll they test, and helpers for GUID text and BSTRs.
#pragma once

#include <string>

#include "qern/qern.h"

namespace qern::windows_checks {

// Full path of the qern.dll built beside this program.
std::wstring moduleFilePath();

// The braced, upper-case registry form of a GUID.
std::wstring bracedGuid(REFGUID guid);

// Text of a BSTR that may be null; frees it.
std::wstring takeBstr(BSTR text);

}  // namespace qern::windows_checks
