// Wine shows itself through an export of ntdll that the platform's own ntdll does not have.
#include "support/wine.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qern::testing {

bool runningUnderWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace qern::testing
