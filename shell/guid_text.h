// The registry form of a GUID: braces, upper-case hexadecimal in groups of 8-4-4-4-12.
#pragma once

#include <string>

#include "qern/qern.h"

namespace qern::shell {

// As ANSI text, e.g. "{2FB91224-A4D2-432F-97DD-79F346B281D3}".
std::string registryFormOf(const GUID& guid);

}  // namespace qern::shell
