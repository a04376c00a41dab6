// Reading the registry as the host's process sees it (its own 32- or 64-bit view).
#pragma once

#include <string>

#include "qern/qern.h"

namespace qern::windows_checks {

// A string value of `key` under `root`; `valueName` null for the key's default value. Returns the
// platform's error code: ERROR_FILE_NOT_FOUND for a missing key or value.
LONG readStringValue(HKEY root, const std::wstring& key, const wchar_t* valueName, std::wstring* value);
LONG readDefaultValue(HKEY root, const std::wstring& key, std::wstring* value);
bool keyExists(HKEY root, const std::wstring& key);

// The same file, whatever the case of the letters and the kind of separator.
bool sameFilePath(const std::wstring& a, const std::wstring& b);

}  // namespace qern::windows_checks
