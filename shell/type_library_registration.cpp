// Type-library registration: the platform's own functions on Windows, the same registry keys written directly on POSIX.
#include "shell/type_library_registration.h"

#include <string>

#include "qern_base/com_ref.h"
#include "qern_base/status.h"
#include "shell/guid_text.h"
#include "shell/module.h"
#include "shell/opened_key.h"

namespace qern::shell {

#if defined(_WIN32)

namespace {

std::wstring moduleFile() {
  const std::u16string path = modulePath();
  return std::wstring(path.begin(), path.end());
}

HRESULT loadOwnLibrary(std::wstring& path, ComRef<ITypeLib>& library) {
  path = moduleFile();
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND);
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
}

}  // namespace

HRESULT registerTypeLibrary() {
  std::wstring path;
  ComRef<ITypeLib> library;
  QERN_RETURN_IF_FAILED(loadOwnLibrary(path, library));
  return RegisterTypeLib(library.get(), path.data(), nullptr);
}

HRESULT unregisterTypeLibrary() {
  std::wstring path;
  ComRef<ITypeLib> library;
  QERN_RETURN_IF_FAILED(loadOwnLibrary(path, library));
  TLIBATTR* attributes = nullptr;
  QERN_RETURN_IF_FAILED(library->GetLibAttr(&attributes));
  const LCID locale = attributes->lcid;
  library->ReleaseTLibAttr(attributes);
  return UnRegisterTypeLib(LIBID_BrelmarkQERNLib, 10, 0, locale, SYS_WIN32);
}

#else

namespace {

constexpr char16_t kVersionKey[] = u"a.0";  // 10.0: the platform writes versions in hexadecimal
constexpr char16_t kLocaleKey[] = u"409\\win32";
constexpr char16_t kHelpString[] = u"QERN Library 10.0";
constexpr char16_t kFlags[] = u"0";

// TypeLib\{LIBID}
std::u16string libraryKey() {
  const std::string libraryId = registryFormOf(LIBID_BrelmarkQERNLib);
  return u"TypeLib\\" + std::u16string(libraryId.begin(), libraryId.end());
}

HRESULT createKey(HKEY parent, const char16_t* path, OpenedKey& key) {
  return fromStatus(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                                    key.put(), nullptr));
}

HRESULT setText(HKEY key, const char16_t* name, std::u16string_view text) {
  const std::u16string value(text);
  return fromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(char16_t))));
}

}  // namespace

HRESULT registerTypeLibrary() {
  const std::u16string path = modulePath();
  if (path.empty()) return E_FAIL;
  const size_t slash = path.find_last_of(u'/');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash == 0 ? 1 : slash);

  OpenedKey library;
  QERN_RETURN_IF_FAILED(createKey(HKEY_CLASSES_ROOT, libraryKey().c_str(), library));
  OpenedKey version;
  QERN_RETURN_IF_FAILED(createKey(library.get(), kVersionKey, version));
  QERN_RETURN_IF_FAILED(setText(version.get(), nullptr, kHelpString));
  OpenedKey flags;
  QERN_RETURN_IF_FAILED(createKey(version.get(), u"FLAGS", flags));
  QERN_RETURN_IF_FAILED(setText(flags.get(), nullptr, kFlags));
  OpenedKey helpDirectory;
  QERN_RETURN_IF_FAILED(createKey(version.get(), u"HELPDIR", helpDirectory));
  QERN_RETURN_IF_FAILED(setText(helpDirectory.get(), nullptr, folder));
  OpenedKey file;
  QERN_RETURN_IF_FAILED(createKey(version.get(), kLocaleKey, file));
  return setText(file.get(), nullptr, path);
}

HRESULT unregisterTypeLibrary() {
  OpenedKey library;
  const LONG opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, libraryKey().c_str(), 0, KEY_READ | KEY_WRITE, library.put());
  if (opened == ERROR_FILE_NOT_FOUND) return S_OK;
  QERN_RETURN_IF_FAILED(fromStatus(opened));
  const LONG removed = RegDeleteTreeW(library.get(), kVersionKey);
  if (removed != ERROR_FILE_NOT_FOUND) QERN_RETURN_IF_FAILED(fromStatus(removed));
  // The library's own key goes once no version is left in it.
  WCHAR name[256];
  DWORD length = 256;
  const LONG next = RegEnumKeyExW(library.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (next != ERROR_NO_MORE_ITEMS) return next == ERROR_SUCCESS ? S_OK : fromStatus(next);
  return fromStatus(RegDeleteKeyW(HKEY_CLASSES_ROOT, libraryKey().c_str()));
}

#endif

}  // namespace qern::shell
