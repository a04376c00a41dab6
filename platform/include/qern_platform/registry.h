// The registry: one in-memory tree per process under three roots, with the platform's functions and codes.
#pragma once

#include "qern_platform/system.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef FILETIME* PFILETIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The roots. Each is its own tree; HKEY_CLASSES_ROOT is not a view of the other two.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Access rights. A handle remembers what it was opened for: querying needs KEY_QUERY_VALUE, setting
// and deleting values KEY_SET_VALUE, creating a subkey KEY_CREATE_SUB_KEY, enumerating KEY_ENUMERATE_SUB_KEYS.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                       \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                         \
   ~SYNCHRONIZE)

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Creation options and dispositions. Every key lives in memory, so REG_OPTION_VOLATILE changes nothing.
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Key names compare case-insensitively (ASCII and Latin-1 letters); a key's own spelling is kept.
// Paths are relative to an open key, components joined by a backslash; a path may not start with one.
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions,
                                                        REGSAM samDesired, PHKEY phkResult);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                                        REGSAM samDesired, PHKEY phkResult);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                                          DWORD dwOptions, REGSAM samDesired,
                                                          const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                                          PHKEY phkResult, LPDWORD lpdwDisposition);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                                          LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                                          const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                                          PHKEY phkResult, LPDWORD lpdwDisposition);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY hKey);

// A null or empty value name is the key's default value. With lpData null the size is reported;
// a buffer too small gives ERROR_MORE_DATA with the size needed in *lpcbData.
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                                           LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                                           LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                                         const BYTE* lpData, DWORD cbData);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                                         DWORD dwType, const BYTE* lpData, DWORD cbData);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some); an empty path names hKey itself.
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes a key with everything below it; a null or empty path empties hKey and keeps it.
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Subkeys enumerate in case-insensitive name order. *lpcchName holds the buffer size in characters,
// terminator included, and receives the name's length without it.
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                                        LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                                        PFILETIME lpftLastWriteTime);
EXTERN_C QERN_PLATFORM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                                        LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                                        PFILETIME lpftLastWriteTime);

// Beyond the platform: the registry's seed and its text form.
// At first use the registry is filled from the file that QERN_REGISTRY_FILE names, if any: a regular
// file of at most 16 MiB. Any other file (a FIFO, a device, a larger file) or one that cannot be read
// leaves the registry empty and says why on standard error.
// The text form is the platform's export format ("Windows Registry Editor Version 5.00" or
// "REGEDIT4", [key] and [-key] sections, "name"="text", @=..., dword:, hex:, hex(n):, "name"=-),
// read as UTF-8 or as UTF-16LE with its byte-order mark. An import applies nothing unless the whole
// text is well formed; on failure it returns ERROR_INVALID_DATA and, when errorLine is not null,
// the 1-based line where reading stopped (0 when no line is to blame). A file that cannot be opened
// gives ERROR_FILE_NOT_FOUND; one that is not a regular file of at most 16 MiB, or cannot be read,
// ERROR_CANTREAD.
EXTERN_C QERN_PLATFORM_API LSTATUS QernRegistryImportText(const void* data, size_t size, DWORD* errorLine);
EXTERN_C QERN_PLATFORM_API LSTATUS QernRegistryImportFile(const char* path, DWORD* errorLine);
// Writes every key in the same form, UTF-8 without byte-order mark, CRLF line ends, roots in the
// order HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and subkeys in enumeration order.
// The text export copies at most `capacity` bytes and always reports the full size in *needed;
// it returns ERROR_MORE_DATA when the buffer was too small (buffer may be null with capacity 0).
// A key or value name holding a line break cannot be written: ERROR_INVALID_DATA.
EXTERN_C QERN_PLATFORM_API LSTATUS QernRegistryExportText(char* buffer, size_t capacity, size_t* needed);
EXTERN_C QERN_PLATFORM_API LSTATUS QernRegistryExportFile(const char* path);
// Empties all three roots. Keys still open report ERROR_KEY_DELETED afterwards.
EXTERN_C QERN_PLATFORM_API void QernRegistryReset(void);
