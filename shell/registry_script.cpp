// Applies a read registry script to the registry, and finds the script among the module's resources.
#include "shell/registry_script.h"

#include <climits>
#include <string>

#include "qern_base/status.h"
#include "shell/module.h"
#include "shell/opened_key.h"
#include "shell/registry_script_syntax.h"

namespace qern::shell {
namespace {

using script::Marker;
using script::ScriptData;
using script::ScriptEntry;

LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

// Missing things are no fault when removing them.
HRESULT fromRemovalStatus(LONG status) { return status == ERROR_FILE_NOT_FOUND ? S_OK : fromStatus(status); }

HRESULT writeData(HKEY key, const std::u16string& valueName, const ScriptData& data) {
  const LPCWSTR name = valueName.empty() ? nullptr : wide(valueName);
  if (data.type == REG_DWORD) {
    const DWORD number = data.number;
    return fromStatus(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number));
  }
  const auto bytes = static_cast<DWORD>((data.text.size() + 1) * sizeof(char16_t));
  return fromStatus(
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.text.c_str()), bytes));
}

HRESULT registerEntries(HKEY parent, const std::vector<ScriptEntry>& entries) {
  for (const ScriptEntry& entry : entries) {
    if (entry.isNamedValue) {
      QERN_RETURN_IF_FAILED(writeData(parent, entry.name, entry.data));
      continue;
    }
    if (entry.marker == Marker::forceRemove)
      QERN_RETURN_IF_FAILED(fromRemovalStatus(RegDeleteTreeW(parent, wide(entry.name))));
    OpenedKey key;
    QERN_RETURN_IF_FAILED(fromStatus(RegCreateKeyExW(parent, wide(entry.name), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                     KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr)));
    if (entry.hasData) QERN_RETURN_IF_FAILED(writeData(key.get(), std::u16string(), entry.data));
    QERN_RETURN_IF_FAILED(registerEntries(key.get(), entry.entries));
  }
  return S_OK;
}

HRESULT unregisterEntries(HKEY parent, const std::vector<ScriptEntry>& entries) {
  for (const ScriptEntry& entry : entries) {
    if (entry.marker == Marker::noRemove) {
      if (entry.isNamedValue) continue;
      OpenedKey key;
      const LONG status = RegOpenKeyExW(parent, wide(entry.name), 0, KEY_READ | KEY_WRITE, key.put());
      if (status == ERROR_FILE_NOT_FOUND) continue;
      QERN_RETURN_IF_FAILED(fromStatus(status));
      QERN_RETURN_IF_FAILED(unregisterEntries(key.get(), entry.entries));
    } else if (entry.isNamedValue) {
      QERN_RETURN_IF_FAILED(fromRemovalStatus(RegDeleteValueW(parent, wide(entry.name))));
    } else {
      QERN_RETURN_IF_FAILED(fromRemovalStatus(RegDeleteTreeW(parent, wide(entry.name))));
    }
  }
  return S_OK;
}

// The script text of a resource: UTF-16LE after a byte-order mark, ANSI otherwise.
HRESULT decodeScript(const BYTE* bytes, DWORD size, std::u16string& text) {
  text.clear();
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if (size % 2 != 0) return kRegistryScriptInvalid;
    text.resize((size - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    return S_OK;
  }
  if (size == 0) return S_OK;
  if (size > DWORD(INT_MAX)) return kRegistryScriptInvalid;
  const auto* narrow = reinterpret_cast<LPCSTR>(bytes);
  const int length = MultiByteToWideChar(CP_ACP, 0, narrow, int(size), nullptr, 0);
  if (length <= 0) return kRegistryScriptInvalid;
  text.resize(size_t(length));
  if (MultiByteToWideChar(CP_ACP, 0, narrow, int(size), reinterpret_cast<LPWSTR>(text.data()), length) != length)
    return kRegistryScriptInvalid;
  if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
  return S_OK;
}

HRESULT lastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : fallback);
}

}  // namespace

HRESULT processRegistryScript(std::u16string_view text, const RegistryMapEntry* map, std::u16string_view modulePath,
                              BOOL bRegister) {
  std::vector<script::ScriptRoot> roots;
  if (!script::parseRegistryScript(text, map, modulePath, roots)) return kRegistryScriptInvalid;
  for (const script::ScriptRoot& root : roots)
    QERN_RETURN_IF_FAILED(bRegister ? registerEntries(root.key, root.entries) : unregisterEntries(root.key, root.entries));
  return S_OK;
}

HRESULT updateRegistryFromResource(UINT resourceId, BOOL bRegister, const RegistryMapEntry* map) {
  static const WCHAR registryType[] = {'R', 'E', 'G', 'I', 'S', 'T', 'R', 'Y', 0};
  const HMODULE module = moduleInstance();
  SetLastError(ERROR_SUCCESS);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), registryType);
  if (!found) return lastErrorOr(ERROR_RESOURCE_NAME_NOT_FOUND);
  const HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return lastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
  std::u16string text;
  QERN_RETURN_IF_FAILED(decodeScript(static_cast<const BYTE*>(bytes), SizeofResource(module, found), text));
  return processRegistryScript(text, map, modulePath(), bRegister);
}

}  // namespace qern::shell
