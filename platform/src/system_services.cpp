// The last-error slot, the version record and library notifications.
#include <cstring>

#include "qern_platform.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

EXTERN_C DWORD WINAPI GetLastError(void) { return lastError; }

EXTERN_C void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// Reports 6.2, build 9200: what the platform tells programs that do not declare a newer version.
EXTERN_C BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOEXA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = size;
  info.dwMajorVersion = 6;
  info.dwMinorVersion = 2;
  info.dwBuildNumber = 9200;
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  info.wProductType = 1;  // a workstation
  std::memcpy(lpVersionInformation, &info, size);
  return TRUE;
}

EXTERN_C BOOL WINAPI DisableThreadLibraryCalls(HMODULE /*hLibModule*/) { return TRUE; }
