// Module resources: the platform's lookup functions over a table that each module fills when it loads.
#pragma once

#include "qern_platform/system.h"

typedef struct HRSRC__* HRSRC;

#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

// A module's handle is the address it was loaded at: the same value for every address inside it.
// Null for an address that belongs to no loaded module.
EXTERN_C QERN_PLATFORM_API HMODULE QernModuleFromAddress(const void* address);

// A module adds its resources while it loads and removes them before it unloads. `data` must stay
// valid until then; it is not copied. Type and name are numbers (MAKEINTRESOURCEW) or strings, and
// strings compare case-insensitively, "#101" standing for the number 101. The string table takes
// copies. Adding returns FALSE with ERROR_INVALID_PARAMETER for a null module or data.
EXTERN_C QERN_PLATFORM_API BOOL QernAddModuleResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data,
                                                      DWORD size);
EXTERN_C QERN_PLATFORM_API BOOL QernAddModuleString(HMODULE module, UINT id, LPCWSTR text);
EXTERN_C QERN_PLATFORM_API void QernRemoveModuleResources(HMODULE module);

// The platform's lookups. A null module means the main program. FindResourceW returns null with
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND as the last error.
EXTERN_C QERN_PLATFORM_API HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
EXTERN_C QERN_PLATFORM_API HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
EXTERN_C QERN_PLATFORM_API LPVOID WINAPI LockResource(HGLOBAL hResData);
EXTERN_C QERN_PLATFORM_API DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Copies string `uID` into the buffer, cut to cchBufferMax - 1 characters and terminated, and returns
// its length; with cchBufferMax 0 the buffer receives a read-only pointer to the string instead.
// Returns 0 when the string does not exist.
EXTERN_C QERN_PLATFORM_API int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
