// Registry reads for the checks, and comparing file paths the way the platform does.
#include "registry_view.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace qern::windows_checks {

LONG readStringValue(HKEY root, const std::wstring& key, const wchar_t* valueName, std::wstring* value) {
  HKEY opened = nullptr;
  LONG status = RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = 0;
  DWORD bytes = 0;
  status = RegQueryValueExW(opened, valueName, nullptr, &type, nullptr, &bytes);
  if (status == ERROR_SUCCESS && type != REG_SZ) status = ERROR_INVALID_DATA;
  if (status == ERROR_SUCCESS) {
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_SUCCESS) value->assign(buffer.data());
  }
  RegCloseKey(opened);
  return status;
}

LONG readDefaultValue(HKEY root, const std::wstring& key, std::wstring* value) {
  return readStringValue(root, key, nullptr, value);
}

bool keyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool sameFilePath(const std::wstring& a, const std::wstring& b) {
  auto normal = [](std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::transform(path.begin(), path.end(), path.begin(), [](wchar_t c) { return std::towlower(c); });
    return path;
  };
  return normal(a) == normal(b);
}

}  // namespace qern::windows_checks
