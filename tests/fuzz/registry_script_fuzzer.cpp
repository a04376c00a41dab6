// Fuzz target: the registry-script processor. A refused script changes nothing; a script that
// registers registers the same again, and unregistering twice leaves what unregistering once left.
//
// Input: the first byte chooses the text form (even: the rest as UTF-16LE units; odd: one unit per
// byte); the rest is the script.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qern_platform.h"
#include "shell/registry_script.h"

namespace {

// The registry as text; "?" when a name cannot be written out.
std::string exported() {
  size_t needed = 0;
  QernRegistryExportText(nullptr, 0, &needed);
  std::string text(needed, '\0');
  const LSTATUS status = QernRegistryExportText(text.data(), text.size(), &needed);
  if (status != ERROR_SUCCESS) return "?";
  return text;
}

// The names the module's own script uses, one text that needs quoting, and one that could not be made.
const qern::shell::RegistryMapEntry kMap[] = {
    {u"ProgID", u"Fuzz.Object.1"},
    {u"HelpString", u"Fuzz 'quoted' {braced} %percent%"},
    {u"UUID", u"{11111111-2222-3333-4444-555555555555}"},
    {u"TypeLibUUID", u"{66666666-7777-8888-9999-AAAAAAAAAAAA}"},
    {u"TypeLibVersion", u"1.0"},
    {u"MISSING", nullptr},
    {nullptr, nullptr},
};
constexpr char16_t kModulePath[] = u"/opt/qern/lib/libqern.so";

HRESULT process(const std::u16string& script, BOOL doRegister) {
  return qern::shell::processRegistryScript(script, kMap, kModulePath, doRegister);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::u16string script;
  if (data[0] % 2 == 0) {
    for (size_t i = 1; i + 1 < size; i += 2) script.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    for (size_t i = 1; i < size; ++i) script.push_back(static_cast<char16_t>(data[i]));
  }

  QernRegistryReset();
  // Something already there, which a refused script must leave alone.
  static const char kSeed[] = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\Existing]\r\n\"v\"=\"1\"\r\n";
  QERN_FUZZ_CHECK(QernRegistryImportText(kSeed, sizeof kSeed - 1, nullptr) == ERROR_SUCCESS, "seed import");
  const std::string before = exported();

  const HRESULT registered = process(script, TRUE);
  if (registered == qern::shell::kRegistryScriptInvalid) {
    QERN_FUZZ_CHECK(exported() == before, "a refused script changed the registry");
    QERN_FUZZ_CHECK(process(script, FALSE) == qern::shell::kRegistryScriptInvalid, "refused once, not twice");
    QERN_FUZZ_CHECK(exported() == before, "a refused script changed the registry on unregistration");
    return 0;
  }
  if (FAILED(registered)) return 0;  // a registry call refused a key: the work stopped there
  const std::string once = exported();
  QERN_FUZZ_CHECK(process(script, TRUE) == S_OK, "registering again failed");
  QERN_FUZZ_CHECK(exported() == once, "registering twice differs from registering once");

  const HRESULT removed = process(script, FALSE);
  QERN_FUZZ_CHECK(removed == S_OK, "unregistering what was registered answered 0x%08x", static_cast<unsigned>(removed));
  const std::string afterRemoval = exported();
  QERN_FUZZ_CHECK(process(script, FALSE) == S_OK, "unregistering again failed");
  QERN_FUZZ_CHECK(exported() == afterRemoval, "unregistering twice differs from unregistering once");
  return 0;
}
