// Registration of the type library BrelmarkQERNLib that the module carries.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// Records the library under HKEY_CLASSES_ROOT\TypeLib as the platform does: the key
// {LIBID}\a.0 (the version in hexadecimal) with "QERN Library 10.0", its FLAGS "0", its HELPDIR the
// module's folder and 409\win32 the module's path. On Windows the platform's own registration of
// the library loaded from the module does it.
HRESULT registerTypeLibrary();
// Removes that version's key, and the library's key when no other version is left under it.
// On POSIX a library that is not registered is no fault.
HRESULT unregisterTypeLibrary();

}  // namespace qern::shell
