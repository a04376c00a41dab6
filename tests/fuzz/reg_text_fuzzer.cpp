// Fuzz target: the platform registry's ".reg" reader. A text that is refused changes nothing; one
// that is taken, written out and read again into an empty registry gives the same text.
//
// Input: the text, UTF-8 or UTF-16LE with its byte-order mark.
#include <string>

#include "fuzz_support.h"
#include "qern_platform.h"

namespace {

bool exported(std::string& text) {
  size_t needed = 0;
  QernRegistryExportText(nullptr, 0, &needed);
  text.assign(needed, '\0');
  return QernRegistryExportText(text.data(), text.size(), &needed) == ERROR_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  QernRegistryReset();
  static const char kSeed[] =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\"n\"=dword:00000007\r\n";
  QERN_FUZZ_CHECK(QernRegistryImportText(kSeed, sizeof kSeed - 1, nullptr) == ERROR_SUCCESS, "seed import");
  std::string before;
  QERN_FUZZ_CHECK(exported(before), "seed export");

  DWORD line = 0xFFFFFFFF;
  const LSTATUS status = QernRegistryImportText(data, size, &line);
  std::string after;
  const bool writable = exported(after);
  if (status != ERROR_SUCCESS) {
    QERN_FUZZ_CHECK(status == ERROR_INVALID_DATA, "import answered %ld", static_cast<long>(status));
    QERN_FUZZ_CHECK(writable && after == before, "a refused text changed the registry");
    QERN_FUZZ_CHECK(line != 0xFFFFFFFF, "a refused text named no line");
    return 0;
  }
  if (!writable) return 0;  // a name with a line break: the format cannot carry it out

  QernRegistryReset();
  QERN_FUZZ_CHECK(QernRegistryImportText(after.data(), after.size(), nullptr) == ERROR_SUCCESS,
                  "the registry's own export was refused:\n%s", after.c_str());
  std::string again;
  QERN_FUZZ_CHECK(exported(again) && again == after, "export, import, export changed the text:\n%s\n--\n%s",
                  after.c_str(), again.c_str());
  return 0;
}
