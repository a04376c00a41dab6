// Modules: the module an address lies in, and the file a module was loaded from.
#pragma once

#include "qern_platform/resources.h"

// The path length the platform's fixed buffers take; longer paths are reported as cut.
#define MAX_PATH 260

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `lpModuleName` is an address and the handle is the
// module it lies in (QernModuleFromAddress); FALSE with ERROR_MOD_NOT_FOUND when it lies in none.
// Modules are not counted here, so the other two flags change nothing. Lookup by name is not
// offered: without the address flag, FALSE with ERROR_INVALID_PARAMETER.
EXTERN_C QERN_PLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// The full path of the module's file (null: the main program) in `lpFilename`, terminated; returns
// its length. A buffer of nSize characters that is too small takes the first nSize - 1 and the
// terminator, and the call returns nSize with ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND
// for a handle that is no module's.
EXTERN_C QERN_PLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
