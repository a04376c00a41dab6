// The registry-update routine: the class's identity as replacements for its registry script.
#include "shell/registry_update.h"

#include <charconv>
#include <memory>

#include "shell/guid_text.h"
#include "shell/registry_script.h"

namespace qern::shell {
namespace {

constexpr const char* kProgId = "Brelmark10.Qern.1";
constexpr const char* kClassHelpString = "QERN Class 10.0";
constexpr double kTypeLibraryVersion = 10.0;

// ANSI text as a newly allocated string, or null when conversion or allocation fails.
BSTR wideFromAnsi(const char* text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);  // terminator included
  if (length <= 0) return nullptr;
  BSTR converted = SysAllocStringLen(nullptr, UINT(length - 1));
  if (!converted) return nullptr;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, converted, length) != length) {
    SysFreeString(converted);
    return nullptr;
  }
  return converted;
}

// Frees the replacement texts on every way out, the exceptions of the script's containers included.
struct FreeString {
  void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using OwnedString = std::unique_ptr<OLECHAR, FreeString>;

}  // namespace

HRESULT updateRegistry(BOOL bRegister) {
  const OwnedString classIdText(wideFromAnsi(registryFormOf(CLSID_QERN).c_str()));
  const OwnedString libraryIdText(wideFromAnsi(registryFormOf(LIBID_BrelmarkQERNLib).c_str()));
  const OwnedString progIdText(wideFromAnsi(kProgId));
  const OwnedString helpStringText(wideFromAnsi(kClassHelpString));
  const BSTR classId = classIdText.get();
  const BSTR libraryId = libraryIdText.get();
  const BSTR progId = progIdText.get();
  const BSTR helpString = helpStringText.get();

  // "%2.1f" without the locale's say: a host running under a decimal comma still registers "10.0".
  char versionText[16] = {};
  const auto formatted = std::to_chars(versionText, versionText + sizeof versionText - 1, kTypeLibraryVersion,
                                       std::chars_format::fixed, 1);
  OLECHAR version[16] = {};
  const OLECHAR* versionValue =
      formatted.ec == std::errc() && MultiByteToWideChar(CP_ACP, 0, versionText, -1, version, 16) > 0 ? version
                                                                                                     : nullptr;

  // A value that could not be made would leave a hole in the entries; nothing is written then.
  HRESULT hr = E_OUTOFMEMORY;
  if (classId && libraryId && progId && helpString && versionValue) {
    const RegistryMapEntry map[] = {
        {OLESTR("UUID"), classId},
        {OLESTR("HelpString"), helpString},
        {OLESTR("ProgID"), progId},
        {OLESTR("TypeLibVersion"), versionValue},
        {OLESTR("TypeLibUUID"), libraryId},
        {nullptr, nullptr},
    };
    hr = updateRegistryFromResource(kRegistryScriptResource, bRegister, map);
  }
  return hr;
}

}  // namespace qern::shell
