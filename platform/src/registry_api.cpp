// The registry functions of the platform, wide and ANSI, plus the seed, import, export and reset of the tree.
#include <cstdio>
#include <cstring>

#include "registry_text.h"
#include "registry_tree.h"
#include "text_units.h"

using namespace qern::platform::registry;
namespace text = qern::platform::text;

namespace {

std::u16string_view viewOf(LPCWSTR wide) { return wide ? std::u16string_view(wide) : std::u16string_view(); }

std::u16string wideOf(LPCSTR narrow) { return narrow ? text::utf16FromUtf8(narrow) : std::u16string(); }

bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> wideDataOf(const BYTE* narrow, DWORD size) {
  const std::u16string wide = text::utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(narrow), size));
  std::vector<BYTE> bytes(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = BYTE(wide[i] & 0xFF);
    bytes[2 * i + 1] = BYTE(wide[i] >> 8);
  }
  return bytes;
}

std::vector<BYTE> narrowDataOf(const std::vector<BYTE>& wideBytes) {
  std::u16string wide(wideBytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(wideBytes[2 * i] | (wideBytes[2 * i + 1] << 8));
  const std::string narrow = text::utf8FromUtf16(wide);
  return std::vector<BYTE>(narrow.begin(), narrow.end());
}

LSTATUS openKey(HKEY hKey, std::u16string_view subKey, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  std::vector<std::u16string_view> components;
  if (LSTATUS status = splitPath(subKey, components)) return status;
  std::shared_ptr<Key> target = walk(key, components);
  if (!target) return ERROR_FILE_NOT_FOUND;
  *phkResult = addHandle(locked.state(), std::move(target), samDesired);
  return ERROR_SUCCESS;
}

LSTATUS createKey(HKEY hKey, std::u16string_view subKey, REGSAM samDesired, PHKEY phkResult,
                  LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  std::vector<std::u16string_view> components;
  if (LSTATUS status = splitPath(subKey, components)) return status;
  std::shared_ptr<Key> target = walk(key, components);
  bool created = false;
  if (!target) {
    if (!(access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (LSTATUS status = createPath(key, components, target, created)) return status;
  }
  *phkResult = addHandle(locked.state(), std::move(target), samDesired);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS fetchValue(HKEY hKey, std::u16string_view name, LPDWORD lpReserved, DWORD& type, std::vector<BYTE>& data) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const Value* value = key->findValue(name);
  if (!value) return ERROR_FILE_NOT_FOUND;
  type = value->type;
  data = value->data;
  return ERROR_SUCCESS;
}

LSTATUS deliverValue(DWORD type, const std::vector<BYTE>& data, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpType) *lpType = type;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD size = DWORD(data.size());
  if (lpData) {
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, data.data(), size);
  }
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS storeValue(HKEY hKey, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  key->setValue(name, type, std::move(data));
  return ERROR_SUCCESS;
}

LSTATUS deleteValue(HKEY hKey, std::u16string_view name) {
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return key->removeValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS findTarget(State& state, HKEY hKey, std::u16string_view subKey, std::shared_ptr<Key>& target) {
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(state, hKey, key, access)) return status;
  std::vector<std::u16string_view> components;
  if (LSTATUS status = splitPath(subKey, components)) return status;
  target = walk(key, components);
  return target ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS deleteKey(HKEY hKey, std::u16string_view subKey) {
  Locked locked;
  std::shared_ptr<Key> target;
  if (LSTATUS status = findTarget(locked.state(), hKey, subKey, target)) return status;
  if (!target->parent || !target->children.empty()) return ERROR_ACCESS_DENIED;  // a root, or one with subkeys
  removeTree(target);
  return ERROR_SUCCESS;
}

LSTATUS deleteTree(HKEY hKey, std::u16string_view subKey) {
  Locked locked;
  std::shared_ptr<Key> target;
  if (LSTATUS status = findTarget(locked.state(), hKey, subKey, target)) return status;
  if (subKey.empty() || !target->parent) {
    clearKey(*target);
  } else {
    removeTree(target);
  }
  return ERROR_SUCCESS;
}

// The name of subkey `index`, or ERROR_NO_MORE_ITEMS.
LSTATUS subkeyName(HKEY hKey, DWORD index, std::u16string& name) {
  Locked locked;
  std::shared_ptr<Key> key;
  REGSAM access = 0;
  if (LSTATUS status = resolve(locked.state(), hKey, key, access)) return status;
  if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = key->children.begin();
  std::advance(it, index);
  name = it->second->name;
  return ERROR_SUCCESS;
}

template <class Char>
void clearEnumExtras(Char* lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
}

}  // namespace

EXTERN_C LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                                      PHKEY phkResult) {
  return openKey(hKey, viewOf(lpSubKey), samDesired, phkResult);
}

EXTERN_C LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                                      PHKEY phkResult) {
  return openKey(hKey, wideOf(lpSubKey), samDesired, phkResult);
}

EXTERN_C LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                                        DWORD /*dwOptions*/, REGSAM samDesired,
                                        const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                                        LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return createKey(hKey, viewOf(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

EXTERN_C LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                                        DWORD /*dwOptions*/, REGSAM samDesired,
                                        const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                                        LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return createKey(hKey, wideOf(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

EXTERN_C LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  Locked locked;
  return locked->handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

EXTERN_C LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (LSTATUS status = fetchValue(hKey, viewOf(lpValueName), lpReserved, type, data)) return status;
  return deliverValue(type, data, lpType, lpData, lpcbData);
}

EXTERN_C LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                         LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (LSTATUS status = fetchValue(hKey, wideOf(lpValueName), lpReserved, type, data)) return status;
  if (isTextType(type)) data = narrowDataOf(data);
  return deliverValue(type, data, lpType, lpData, lpcbData);
}

EXTERN_C LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                                       const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  return storeValue(hKey, viewOf(lpValueName), dwType, std::vector<BYTE>(lpData, lpData + cbData));
}

EXTERN_C LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                                       const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> data = isTextType(dwType) ? wideDataOf(lpData, cbData) : std::vector<BYTE>(lpData, lpData + cbData);
  return storeValue(hKey, wideOf(lpValueName), dwType, std::move(data));
}

EXTERN_C LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return deleteValue(hKey, viewOf(lpValueName));
}

EXTERN_C LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return deleteValue(hKey, wideOf(lpValueName)); }

EXTERN_C LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(hKey, viewOf(lpSubKey));
}

EXTERN_C LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return deleteKey(hKey, wideOf(lpSubKey));
}

EXTERN_C LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return deleteTree(hKey, viewOf(lpSubKey)); }

EXTERN_C LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) { return deleteTree(hKey, wideOf(lpSubKey)); }

EXTERN_C LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                      LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                      PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  if (LSTATUS status = subkeyName(hKey, dwIndex, name)) return status;
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  *lpcchName = DWORD(name.size());
  clearEnumExtras(lpClass, lpcchClass, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

EXTERN_C LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                      LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
  std::u16string wide;
  if (LSTATUS status = subkeyName(hKey, dwIndex, wide)) return status;
  const std::string name = text::utf8FromUtf16(wide);
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), name.size() + 1);
  *lpcchName = DWORD(name.size());
  clearEnumExtras(lpClass, lpcchClass, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

EXTERN_C LSTATUS QernRegistryImportText(const void* data, size_t size, DWORD* errorLine) {
  ParsedText parsed;
  DWORD line = 0;
  const LSTATUS status = parseRegistryText(data, size, parsed, line);
  if (errorLine) *errorLine = line;
  if (status != ERROR_SUCCESS) return status;
  Locked locked;
  applyParsedText(locked.state(), parsed);
  return ERROR_SUCCESS;
}

EXTERN_C LSTATUS QernRegistryImportFile(const char* path, DWORD* errorLine) {
  if (errorLine) *errorLine = 0;
  std::string bytes;
  if (LSTATUS status = readFile(path, bytes)) return status;
  return QernRegistryImportText(bytes.data(), bytes.size(), errorLine);
}

EXTERN_C LSTATUS QernRegistryExportText(char* buffer, size_t capacity, size_t* needed) {
  if (!needed || (!buffer && capacity)) return ERROR_INVALID_PARAMETER;
  std::string text;
  {
    Locked locked;
    if (LSTATUS status = writeRegistryText(locked.state(), text)) return status;
  }
  *needed = text.size();
  if (capacity < text.size()) {
    if (capacity) std::memcpy(buffer, text.data(), capacity);
    return ERROR_MORE_DATA;
  }
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  return ERROR_SUCCESS;
}

EXTERN_C LSTATUS QernRegistryExportFile(const char* path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  std::string text;
  {
    Locked locked;
    if (LSTATUS status = writeRegistryText(locked.state(), text)) return status;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return ERROR_CANTWRITE;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

EXTERN_C void QernRegistryReset(void) {
  Locked locked;
  locked->reset();
}
